#pragma once
// What the Copy reads of its controls, once per note or render call: the
// output level, the keyboard's voice and each pad's start, pitch, level and
// decay. The slot form reads the slots bound once per design (the audio
// thread); the map form reads a design and a map of overrides (tests and
// tools) and gives the same record.

#include <array>
#include <cstddef>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/engine_tables.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

// One pad's controls, as `control_value` reads them (a control the design
// lacks reads 0).
struct CopyPadSettings {
  double start = 0.0;  // 0 to 9999: where in the first half the read-out begins
  double pitch = 0.0;  // semitones
  double level = 0.0;
  double decay = 0.0;

  bool operator==(const CopyPadSettings&) const = default;
};

struct CopySettings {
  double out_level = 0.0;
  double voice = 0.0;  // the "voice" control, 1 to 12
  std::array<CopyPadSettings, kCopyVoiceCount> pads{};

  bool operator==(const CopySettings&) const = default;
};

// The pad controls' slots, found once per design.
struct CopyBinding {
  CopyBinding() = default;
  explicit CopyBinding(const TrimmedSlots& values);

  struct Pad {
    std::optional<std::size_t> start;
    std::optional<std::size_t> pitch;
    std::optional<std::size_t> level;
    std::optional<std::size_t> decay;
  };
  std::optional<std::size_t> out_level;
  std::optional<std::size_t> voice;
  std::array<Pad, kCopyVoiceCount> pads{};
};

CopySettings copy_settings(const CopyBinding& binding, const TrimmedSlots& values);
// The design's trimmed values with `overrides` laid over them.
CopySettings copy_settings(const EngineDesign& design, const ControlValues& overrides);

}  // namespace engine
