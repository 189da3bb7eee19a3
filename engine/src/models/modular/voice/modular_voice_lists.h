#pragma once
// The keep-rules of the modular model's voice list, after the rules every
// list keeps (voice_lists.h): one in-place pass each, survivors in order,
// every removed voice handed to `release` as the pass reaches it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/src/models/modular/ms20/ms20_modules.h"
#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/voices/voice_lists.h"

namespace engine {

// A modular key voice lives at least this many rendered samples.
inline constexpr std::uint64_t kModularMinimumAge = 4096;

// Whether an envelope generator whose state reads `view` still runs:
// anything but one idle with its gate low (at most 0.5) runs, and so does
// a module that is no envelope generator at all (no view).
inline bool ms20_envelope_running(const std::optional<Ms20EnvelopeView>& view) {
  // A gate that is not a number fails "at most 0.5" and so counts as high.
  return !view || view->stage != 0 || !(view->last_trigger <= 0.5);
}

// What the rule reads of module `index` of the voice: the envelope view of
// an MS-20 unit's state, none for any other module.
std::optional<Ms20EnvelopeView> modular_envelope_view(const ModularVoice& voice, std::size_t index);

// The prune's rule with the envelope views read through `view_of(voice,
// index)`: stays when it is the patch voice, its key is down, its peak is
// above the silence level while some envelope generator of the two-panel
// wiring runs (or the patch has no such wiring), or it is younger than
// 4096 samples. EG1 is looked at before EG2; an absent one is finished.
template <class ViewOf>
bool modular_voice_stays(const ModularVoice& voice, ViewOf view_of) {
  if (voice.transport_voice || voice.gate) return true;
  if (voice.level > kSilenceLevel) {
    const std::optional<Ms20Roles>* roles = voice.patch != nullptr ? &voice.patch->roles : nullptr;
    if (roles == nullptr || !*roles) return true;
    for (const Ms20Role role : {Ms20Role::Eg1, Ms20Role::Eg2}) {
      const std::optional<std::uint32_t> index = (*roles)->at(role);
      if (index && ms20_envelope_running(view_of(voice, *index))) return true;
    }
  }
  return voice.sample_count < kModularMinimumAge;
}

inline bool modular_voice_stays(const ModularVoice& voice) {
  return modular_voice_stays(voice, modular_envelope_view);
}

struct ModularVoiceOtherNote {
  double note;
  bool operator()(const ModularVoice& voice) const { return voice.transport_voice || voice.note != note; }
};

// After every rendered block.
template <class Release>
void modular_voices_prune(std::vector<ModularVoice>& voices, Release release) {
  keep_voices(voices, [](const ModularVoice& voice) { return modular_voice_stays(voice); }, release);
}
// Only the patch voice stays.
template <class Release>
void modular_voices_keep_patch(std::vector<ModularVoice>& voices, Release release) {
  keep_voices(voices, [](const ModularVoice& voice) { return voice.transport_voice; }, release);
}
// The patch voice and the voices whose key is down stay.
template <class Release>
void modular_voices_keep_held(std::vector<ModularVoice>& voices, Release release) {
  keep_voices(voices, [](const ModularVoice& voice) { return voice.transport_voice || voice.gate; }, release);
}
// Drops the key voices of `note` (exact equality: a NaN note is kept); the
// patch voice always stays.
template <class Release>
void modular_voices_drop_note(std::vector<ModularVoice>& voices, double note, Release release) {
  keep_voices(voices, ModularVoiceOtherNote{note}, release);
}

}  // namespace engine
