#pragma once
// What the Console reads of its controls, once per note or render call: each
// pad's level, pitch, decay and noise and its sixteen grid switches, the
// kit-wide knobs, the pattern keys and the pad strike, and the program
// (read from the values in force by name, with no control record). The
// slot form reads the slots bound once per design (the audio thread); the
// map form reads a design and a map of overrides (tests and tools) and
// gives the same record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/console/console_voices.h"
#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

inline constexpr int kConsoleDefaultProgram = 7;  // "SNARE LEAD"
inline constexpr std::size_t kConsoleGridSteps = 16;

// One change a program makes to a pad's strikes.
struct ConsoleProgramChange {
  std::uint64_t row = 0;
  double level = 1.0;  // factor
  double pitch = 0.0;  // semitones added
  double decay = 1.0;  // factor
  double noise = 1.0;  // factor
};

struct ConsoleProgram {
  std::string_view name;
  std::span<const ConsoleProgramChange> changes;
};

// The eight programs; program p is entry p − 1.
extern const std::array<ConsoleProgram, 8> kConsolePrograms;

// One pad's controls as `control_value` reads them.
struct ConsolePadSettings {
  double level = 0.0;
  double pitch = 0.0;  // semitones
  double decay = 0.0;  // s
  double noise = 0.0;

  bool operator==(const ConsolePadSettings&) const = default;
};

struct ConsoleSettings {
  std::array<ConsolePadSettings, kConsoleVoiceCount> pads{};
  // Bit n − 1 of a pad's entry: its grid switch n is on.
  std::array<std::uint16_t, kConsoleVoiceCount> grid{};
  double out_mix = 0.0;  // dB
  double pattern_hold = 0.0;
  double pattern_fill = 0.0;
  double pad_strike = 0.0;
  double kit_hold = 0.0;  // s
  double kit_tune = 0.0;  // cents
  double kit_snap = 0.0;
  int program = kConsoleDefaultProgram;  // 1 to 8

  bool grid_on(std::size_t row, std::size_t step) const { return ((grid[row] >> step) & 1U) != 0; }
  bool operator==(const ConsoleSettings&) const = default;
};

// The program a held "program" value selects: rounded, held to 1 .. 8; none
// or a value that is not finite selects the default.
int console_program(std::optional<double> held);

// The mix gain of an "out_mix" in dB, held to −60 .. +6 dB.
double console_gain(double out_mix_db);

class ConsoleBinding {
 public:
  ConsoleBinding() = default;
  explicit ConsoleBinding(const TrimmedSlots& values);

  ConsoleSettings read(const TrimmedSlots& values) const;

 private:
  struct Pad {
    std::optional<std::size_t> level, pitch, decay, noise;
    std::array<std::optional<std::size_t>, kConsoleGridSteps> steps{};
  };
  std::array<Pad, kConsoleVoiceCount> pads_{};
  std::optional<std::size_t> out_mix_, pattern_hold_, pattern_fill_, pad_strike_, kit_hold_, kit_tune_,
      kit_snap_, program_;
};

// The design's trimmed values with `overrides` laid over them.
ConsoleSettings console_settings(const EngineDesign& design, const ControlValues& overrides);

// The params of a strike of `row` (0 to 11) at `velocity`: the program's
// changes for the pad over its controls, the kit's hold, tune and snap.
KitVoiceParams console_voice_params(const ConsoleSettings& settings, std::size_t row, double velocity);
KitVoiceParams console_voice_params(const EngineDesign& design, std::size_t row, const ControlValues& overrides,
                                    double velocity);

}  // namespace engine
