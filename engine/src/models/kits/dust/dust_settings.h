#pragma once
// What the Dust reads of its controls, once per note or render call: each
// source's level, tune, decay and start, the output level, and the program
// (read from the values in force by name, with no control record). The slot
// form reads the slots bound once per design (the audio thread); the map
// form reads a design and a map of overrides (tests and tools) and gives the
// same record.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/dust/dust_voices.h"
#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

inline constexpr int kDustDefaultProgram = 3;  // "METAL"

// One change a program makes to a source's strikes.
struct DustProgramChange {
  std::size_t row = 0;
  double level = 1.0;  // factor
  double tune = 0.0;   // semitones added
  double decay = 1.0;  // factor
};

// A built-in program: its name and its changes, applied in order.
struct DustProgram {
  std::string_view name;
  std::span<const DustProgramChange> changes;
};

// The eight programs; program p is entry p − 1.
extern const std::array<DustProgram, 8> kDustPrograms;

// One source's controls as `control_value` reads them.
struct DustRowSettings {
  double level = 0.0;
  double tune = 0.0;
  double decay = 0.0;
  double start = 0.0;

  bool operator==(const DustRowSettings&) const = default;
};

struct DustSettings {
  std::array<DustRowSettings, kDustVoiceCount> rows{};
  double out_level = 0.0;  // dB
  int program = kDustDefaultProgram;  // 1 to 8

  bool operator==(const DustSettings&) const = default;
};

// The program a held "program" value selects: rounded, held to 1 .. 8; none
// or a value that is not finite selects the default.
int dust_program(std::optional<double> held);

// The output gain of an "out_level" in dB, held to −60 .. +6 dB.
double dust_gain(double out_level_db);

// The source controls' slots, found once per design.
class DustBinding {
 public:
  DustBinding() = default;
  explicit DustBinding(const TrimmedSlots& values);

  DustSettings read(const TrimmedSlots& values) const;

 private:
  struct Row {
    std::optional<std::size_t> level, tune, decay, start;
  };
  std::array<Row, kDustVoiceCount> rows_{};
  std::optional<std::size_t> out_level_;
  std::optional<std::size_t> program_;
};

// The design's trimmed values with `overrides` laid over them.
DustSettings dust_settings(const EngineDesign& design, const ControlValues& overrides);

// The params of a strike of `row` (0 to 25) at `velocity`: the row's
// controls held to their ranges, then the program's changes for the row.
KitVoiceParams dust_voice_params(const DustSettings& settings, std::size_t row, double velocity);
KitVoiceParams dust_voice_params(const EngineDesign& design, std::size_t row,
                                 const ControlValues& overrides, double velocity);

}  // namespace engine
