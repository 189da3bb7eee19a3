#pragma once
// The pitch at which the Copy sampler plays a note: each of its twelve
// drum voices answers to a key of its own at its recorded pitch, and any
// other key plays the voice that the "voice" control picks, shifted by the
// key's distance from that voice's own key. Both forms read the trimmed
// values (the caller's own values are not used): the map form from the
// design, the slot form from slots bound once per design, without
// allocating.

#include <array>
#include <cstddef>
#include <optional>

#include "engine/src/design/engine_design.h"
#include "engine/src/design/engine_tables.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

struct CopyVoicePick {
  std::size_t voice = 0;  // 0 to 11, the row of copy_voice_rows
  double offset = 0.0;    // semitones, -48 to 48

  bool operator==(const CopyVoicePick&) const = default;
};

// `voice_control`: the Copy sampler's "voice" control, 1 to 12.
CopyVoicePick copy_voice_for_note(double note, double voice_control);

double copy_note_pitch(const EngineDesign& design, double note);

// The "voice" control's slot and each voice's "_pitch" control's slot.
struct CopyPitchBinding {
  CopyPitchBinding() = default;
  CopyPitchBinding(const EngineDesign& design, const TrimmedSlots& values);

  bool copy = false;  // the feature "copy" is on
  std::optional<std::size_t> voice;
  std::array<std::optional<std::size_t>, kCopyVoiceCount> pitch{};
};

double copy_note_pitch(const CopyPitchBinding& bound, const TrimmedSlots& values, double note);

}  // namespace engine
