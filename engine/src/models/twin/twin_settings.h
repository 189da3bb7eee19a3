#pragma once
// What the Twin reads of its controls at every note event and block: the
// two tone-generator groups, the three envelope generators and the panel,
// filter and effect rows, each brought into the range the voices index or
// multiply with.
//
// Two forms give the same record. The map form reads the design and a map
// of values, for tests and tools; the slot form reads the engine's bound
// value slots through a binding made once per design and allocates
// nothing, so the note and block paths may call it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

using TwinDco = TwinDcoSettings;
using TwinDeg = TwinEnvSettings;

struct TwinSettings {
  std::array<TwinDco, 2> dco{};  // the lower (1) and upper (2) groups
  std::array<TwinDeg, 3> deg{};  // the groups' envelopes, then the filter's
  double volume = 0.0;
  double tuning = 0.0;           // cents
  std::uint64_t key_mode = 0;    // 0 whole, 1 split, 2 double
  double split_point = 0.0;      // the upper group plays at and above it
  double glide_time = 0.0;       // seconds, at least 0
  double bend = 0.0;             // -1 to 1
  double bend_range = 0.0;       // semitones at full travel
  double width = 0.0;
  std::uint64_t detune = 0;      // 0 off to 3 wide
  double mg_rate = 0.0;          // Hz, at least 0
  double mg_dco = 0.0;           // whole steps 0 to 15
  double mg_vcf = 0.0;
  double chorus_rate = 0.0;
  double chorus_depth = 0.0;
  double noise_level = 0.0;
  double cutoff = 0.0;           // Hz
  double resonance = 0.0;
  double eg_int = 0.0;
  double kbd_track = 0.0;
  double reverb_level = 0.0;
  double delay_level = 0.0;
  double delay_time = 0.0;       // seconds
  double delay_feedback = 0.0;   // at most 0.95
  double fx_mix = 0.0;
  std::int32_t kb_octave = 0;    // -1, 0 or +1
  bool hold = false;
  bool chorus_on = false;
  bool slope24 = false;          // four poles on, two off
  bool reverb_on = false;
  bool delay_on = false;

  bool operator==(const TwinSettings&) const = default;
};

// `values`: the trimmed values with the overrides laid over them. A control
// the design lacks reads 0.
TwinSettings twin_settings(const EngineDesign& design, const ControlValues& values);

// The slot of every control the record reads, found once per design.
// Binding allocates; reading does not.
class TwinSettingsBinding {
 public:
  static constexpr std::size_t kDcoFields = 3;
  static constexpr std::size_t kDegFields = 6;
  static constexpr std::size_t kPanelFields = 30;
  static constexpr std::size_t kSlotCount = 2 * kDcoFields + 3 * kDegFields + kPanelFields;

  TwinSettingsBinding() = default;
  explicit TwinSettingsBinding(const TrimmedSlots& slots);

  std::optional<std::size_t> at(std::size_t index) const { return slots_[index]; }

 private:
  std::array<std::optional<std::size_t>, kSlotCount> slots_{};
};

// Equal to the map form under the values the slots were refreshed from.
TwinSettings twin_settings(const TwinSettingsBinding& binding, const TrimmedSlots& values);

}  // namespace engine
