#pragma once
// What the Operator reads of its controls: the instrument rows and the six
// operators' rows, one record per note event or block.
//
// Two forms give the same record. The map form reads the design and a map
// of overrides laid over its trimmed values, for tests and tools; the slot
// form reads the engine's bound value slots through a binding made once per
// design and allocates nothing, so the note and block paths call it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

inline constexpr std::size_t kOperatorOps = 6;
inline constexpr std::uint64_t kOperatorAlgorithms = 32;
inline constexpr std::uint64_t kOperatorLfoWaves = 6;
// The polyphony when the manual states no number of simultaneous sounds,
// and the most it may state.
inline constexpr std::uint64_t kOperatorDefaultVoices = 16;
inline constexpr std::uint64_t kOperatorMaxVoices = 32;
// The volume control's bottom when the design has no such control.
inline constexpr double kOperatorVolumeFloor = -44.0;

struct OperatorSettings {
  std::uint64_t algorithm = 1;  // 1..32
  double feedback = 0.0;        // whole number, 0..7
  double volume = 0.0;          // dB
  double master_tune = 0.0;     // cents
  double transpose = 0.0;       // whole semitones
  bool mono = false;
  double glide_time = 0.0;  // seconds
  double bend = 0.0;
  double bend_range = 0.0;  // semitones
  double mod_wheel = 0.0;
  std::uint64_t lfo_wave = 0;  // 0 triangle ... 5 sample and hold
  double lfo_speed = 0.0;
  double lfo_delay = 0.0;
  double lfo_pmd = 0.0;
  double lfo_amd = 0.0;
  bool lfo_sync = false;
  double pms = 0.0;  // whole number
  bool osc_sync = false;
  std::array<double, 4> peg_rates{};
  std::array<double, 4> peg_levels{};
  double modw_range = 0.0;
  bool modw_pitch = false;
  bool modw_amp = false;
  bool modw_bias = false;
  std::array<OperatorOpSettings, kOperatorOps> ops{};

  bool operator==(const OperatorSettings& other) const;
};

// The map form: `overrides` laid over the design's trimmed values.
OperatorSettings operator_settings(const EngineDesign& design, const ControlValues& overrides);

// The number of voices a polyphonic Operator keeps: the manual's stated
// number of simultaneous sounds held to 1..32, or 16 without one.
std::uint64_t operator_voice_count(const EngineDesign& design);

// The bottom of the design's "volume" control, where the output falls
// silent.
double operator_volume_floor(const EngineDesign& design);

// The slot of every control the record reads, found once per design.
class OperatorSettingsBinding {
 public:
  // Every operator's rows in table order, then the instrument rows.
  static constexpr std::size_t kOpRows = 18;
  static constexpr std::size_t kInstrumentRows = 30;
  static constexpr std::size_t kSlots = kOperatorOps * kOpRows + kInstrumentRows;

  OperatorSettingsBinding() = default;
  OperatorSettingsBinding(const EngineDesign& design, const TrimmedSlots& values);

  const std::array<std::optional<std::size_t>, kSlots>& slots() const { return slots_; }

 private:
  std::array<std::optional<std::size_t>, kSlots> slots_{};
};

// The slot form: equal to the map form under the values the slots hold.
OperatorSettings operator_settings(const OperatorSettingsBinding& binding, const TrimmedSlots& values);

}  // namespace engine
