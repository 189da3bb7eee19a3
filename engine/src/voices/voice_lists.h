#pragma once
// The keep-rules of every voice list the engine and its models keep, and two
// small list builders of the modular patch.
//
// Each rule is one pass over its list in order: the voices that stay move
// down over the removed ones, so the survivors keep their order and the
// list's storage is reused. A removed voice is released when the pass
// reaches it. The pass itself never allocates or frees: a voice that owns
// memory is handed to a `RetiredVoices` sink, whose other end frees it off
// the audio thread; without a sink (tests, tools) it is freed in place.
//
// What counts as finished differs from list to list, and that difference is
// heard: a voice dropped too early clicks, one never dropped costs time for
// ever. Every "above the silence level" test is strict and fails for NaN.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The level at and below which a voice counts as silent (full scale 1.0).
inline constexpr double kSilenceLevel = 1e-4;

// Where a list's removed voices go so that their memory is freed on another
// thread. The audio thread takes; a thread beside it drains.
template <class Voice>
class RetiredVoices {
 public:
  explicit RetiredVoices(std::size_t capacity) : channel_(capacity) {}

  // Moves the voice out, leaving an empty one. A full sink (a drain that has
  // stalled) frees the voice here rather than keep it sounding.
  void take(Voice& voice) {
    if (!channel_.try_send(std::move(voice))) {
      [[maybe_unused]] const Voice freed = std::move(voice);
    }
  }

  // Frees every voice taken so far.
  void drain() {
    while (channel_.try_recv()) {
    }
  }

 private:
  common::BoundedChannel<Voice> channel_;
};

// Keeps the voices for which `keep` holds, in order; `release` is called on
// each other voice when the pass reaches it, before later voices are looked
// at. Survivors are moved only over voices already moved from, so no owned
// memory is freed by the moves.
template <class Voice, class Keep, class Release>
void keep_voices(std::vector<Voice>& voices, Keep keep, Release release) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (keep(std::as_const(voices[i]))) {
      if (kept != i) voices[kept] = std::move(voices[i]);
      ++kept;
    } else {
      release(voices[i]);
    }
  }
  voices.erase(voices.begin() + static_cast<std::ptrdiff_t>(kept), voices.end());
}

// `keep_voices` releasing into `retired` when one is given.
template <class Voice, class Keep>
void keep_voices(std::vector<Voice>& voices, Keep keep, RetiredVoices<Voice>* retired) {
  keep_voices(voices, keep, [retired](Voice& voice) {
    if (retired != nullptr) retired->take(voice);
  });
}

// ---- the engine's generic list ----

// Stays while gated or while its amplifier level is above the silence
// level; age plays no part.
inline bool generic_voice_sounding(const GenericVoice& voice) {
  return voice.gate || voice_amp_level(voice) > kSilenceLevel;
}
inline bool generic_voice_gated(const GenericVoice& voice) { return voice.gate; }
// Keeps every voice but those of `note` (exact equality: a NaN note is kept).
struct GenericVoiceOtherNote {
  double note;
  bool operator()(const GenericVoice& voice) const { return voice.note != note; }
};
void generic_voices_prune(std::vector<GenericVoice>& voices,
                          RetiredVoices<GenericVoice>* retired = nullptr);
void generic_voices_keep_gated(std::vector<GenericVoice>& voices,
                               RetiredVoices<GenericVoice>* retired = nullptr);
// Drops the voices of `note` (exact equality: a NaN note is kept).
void generic_voices_drop_note(std::vector<GenericVoice>& voices, double note,
                              RetiredVoices<GenericVoice>* retired = nullptr);

// The same rules handing each voice that leaves to `release`.
template <class Release>
void generic_voices_prune(std::vector<GenericVoice>& voices, Release release) {
  keep_voices(voices, generic_voice_sounding, release);
}
template <class Release>
void generic_voices_keep_gated(std::vector<GenericVoice>& voices, Release release) {
  keep_voices(voices, generic_voice_gated, release);
}
template <class Release>
void generic_voices_drop_note(std::vector<GenericVoice>& voices, double note, Release release) {
  keep_voices(voices, GenericVoiceOtherNote{note}, release);
}

// The Octet engine's voices on the generic record: gated, or an Octet patch
// state (`octet_state`) whose amplifier gain (`amp_level`) is above the silence level, or
// younger than 64 rendered samples, so a voice that starts silent still
// lives through its first 64 samples.
inline constexpr std::uint64_t kOctetMinimumAge = 64;
template <class Voice>
bool octet_voice_sounding(const Voice& voice) {
  return voice.gate || (voice.octet_state && voice.octet_state->amp_level > kSilenceLevel) ||
         voice.sample_counter < kOctetMinimumAge;
}
template <class Voice>
void octet_voices_prune(std::vector<Voice>& voices, RetiredVoices<Voice>* retired = nullptr) {
  keep_voices(voices, octet_voice_sounding<Voice>, retired);
}
// The same rule handing each voice that leaves to `release`.
template <class Voice, class Release>
  requires std::invocable<Release, Voice&>
void octet_voices_prune(std::vector<Voice>& voices, Release release) {
  keep_voices(voices, octet_voice_sounding<Voice>, release);
}

// ---- the models' own lists ----

// Norb44 voices (`gate`, `amp_env.stage`, `amp_env.level`): a gated voice
// stays; an ungated one leaves when its amplifier envelope is idle, or in
// release below the silence level. Attack and the stages after it stay
// whatever their level, and so does a release at NaN or at exactly 1e-4.
template <class Voice>
void norb44_voices_prune(std::vector<Voice>& voices, RetiredVoices<Voice>* retired = nullptr) {
  keep_voices(
      voices,
      [](const Voice& voice) {
        if (voice.gate) return true;
        if (voice.amp_env.stage == kStageIdle) return false;
        return !(voice.amp_env.stage == kStageRelease && voice.amp_env.level < kSilenceLevel);
      },
      retired);
}

// ---- list builders of the modular patch ----

// The indices of `counts` within [first, last) whose count is 0, in
// increasing order (the modules no connection feeds). Room for 4 is
// reserved once the first is found; no zero allocates nothing.
std::vector<std::size_t> modular_free_slots(std::span<const std::uint64_t> counts,
                                            std::size_t first, std::size_t last);

// The steps of an MS-20 step sequence whose switch is off, in increasing
// order: at most eight, held in place so that a render asks without
// allocating.
struct SwitchOffSteps {
  std::array<std::uint8_t, 8> steps{};
  std::size_t count = 0;
  std::span<const std::uint8_t> view() const { return std::span(steps).first(count); }
};

// The steps i in 0..7, below `step_count`, whose switch "sw<i+1>" is off:
// absent from `names`, or the value of its first entry below 0.5 (NaN counts
// as on). `values` runs beside `names`.
SwitchOffSteps ms20_switch_off_steps(std::uint64_t step_count, std::span<const std::string> names,
                                     std::span<const double> values);

}  // namespace engine
