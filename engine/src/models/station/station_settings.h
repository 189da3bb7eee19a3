#pragma once
// What the Station reads of its controls: the twenty-five panel settings and
// the eight parts. Two forms give the same records: the map form reads the
// design and a map of values (tests and tools); the slot form reads the
// engine's value slots bound once per design and allocates nothing, so the
// note and block paths call it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

struct StationSettings {
  double volume = 0.0;      // dB
  double tuning = 0.0;      // cents
  double bend = 0.0;        // -1..1
  double mod = 0.0;         // 0..1
  double bend_range = 0.0;  // semitones
  bool hold = false;
  bool split = false;
  bool layer = false;
  double split_point = 0.0;  // whole note number
  std::uint64_t mode = 0;    // 0..4; 1 sounds only the edited part
  std::uint64_t edit_part = 0;  // 0..7
  bool fx_on = false;
  double chorus_send = 0.0;
  double reverb_send = 0.0;
  double chorus_rate = 0.0;  // Hz
  double chorus_depth = 0.0;
  double reverb_time = 0.0;  // s
  double lfo_rate = 0.0;     // Hz
  double lfo_depth = 0.0;    // cents
  double tempo = 1.0;        // beats a minute, at least 1
  std::uint64_t steps_per_measure = 1;  // 1..16
  double velocity = 0.0;
  double touch = 0.0;
  double aftertouch = 0.0;
  double aftertouch_sens = 0.0;

  bool operator==(const StationSettings&) const = default;
};

// The part record is the one the part reader of the control rows fills.
using StationPart = StationPartSettings;
using StationParts = std::array<StationPart, kStationPartCount>;

inline constexpr std::size_t kStationPanelControls = 25;

// The map form: `values` are the values in force (the trimmed values with
// any overrides laid over them).
StationSettings station_settings(const EngineDesign& design, const ControlValues& values);
StationParts station_parts_of(const EngineDesign& design, const ControlValues& values);

// The slot of every panel control and every part control, found once.
class StationSettingsBinding {
 public:
  StationSettingsBinding() = default;
  explicit StationSettingsBinding(const TrimmedSlots& slots);

  StationSettings settings(const TrimmedSlots& values) const;
  StationParts parts(const TrimmedSlots& values) const;

 private:
  std::array<std::optional<std::size_t>, kStationPanelControls> panel_{};
  std::array<std::array<std::optional<std::size_t>, kStationPartRowCount>, kStationPartCount> parts_{};
};

}  // namespace engine
