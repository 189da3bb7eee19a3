#pragma once
// What the Table reads of its controls and of its manual, one record for
// a note event or a block: the three envelopes, the wave and table, the
// mix, the filter, the LFO, the wheels, the volume and the voice
// allocation, with the voice count and the converters' resolution that the
// manual states.
//
// Two forms give the same record. The map form reads the design and a map
// of values, for tests and tools; the slot form reads the engine's value
// slots through a binding made once per design, and allocates nothing, so
// the note and block paths call it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

// The most voice slots a stated voice count gives.
inline constexpr std::uint64_t kTableMostVoices = 16;

// One envelope as read_adsr_table reads it: times in seconds, the sustain
// held to [0, 1].
struct TableAdsr {
  double attack = 0.0;
  double decay = 0.0;
  double sustain = 0.0;
  double release = 0.0;

  bool operator==(const TableAdsr&) const = default;
};

struct TableSettings {
  TableAdsr amp_adsr;
  TableAdsr filt_adsr;
  TableAdsr wave_adsr;
  double wave = 0.0;        // 0 to 63
  std::uint64_t table = 0;  // 0 Sweep ... 7 Digital
  double detune = 0.0;      // cents, the second oscillator against the first
  double tune = 0.0;        // cents
  double osc_level = 0.0;
  double sub_level = 0.0;
  double noise_level = 0.0;
  double wave_env = 0.0;  // -1 to 1: 63 waves at 1
  double wave_lfo = 0.0;  // 0 to 1: 31.5 waves at 1
  double cutoff = 0.0;    // Hz
  double resonance = 0.0;
  double filter_env = 0.0;  // -1 to 1: five octaves at 1
  double key_follow = 0.0;
  double vel_cutoff = 0.0;
  double drive = 0.0;
  double res_env = 0.0;
  double lfo_rate = 0.0;  // Hz
  double lfo_depth = 0.0;  // 100 cents at 1
  double lfo_delay = 0.0;  // seconds
  std::uint64_t lfo_shape = 0;  // 0 triangle, 1 square, 2 saw, 3 sample and hold
  double bend = 0.0;        // -1 to 1
  double bend_range = 0.0;  // semitones
  double mod_wheel = 0.0;
  double volume = 0.0;  // dB
  double reference_pitch = 0.0;  // Hz of A above middle C
  std::uint64_t voices = 8;      // 1 to 16
  double dac_levels = 4096.0;    // cutoff steps plus one
  bool mono = false;
  bool legato = false;
  bool hold = false;
  bool slope24 = false;
  bool env_invert = false;

  bool operator==(const TableSettings&) const = default;
};

// The manual's two figures as the settings take them: the voice count
// rounded and held to 1..16, and 2 to the bits, the bits held to 1..24.
struct TableFigures {
  std::uint64_t voices = 8;
  double dac_levels = 4096.0;
};
TableFigures table_figures(const EngineDesign& design);

// `values`: the trimmed values with the overrides laid over them.
TableSettings table_settings(const EngineDesign& design, const ControlValues& values);

// The slot of every control the settings read and the manual's figures,
// found once per design. Binding allocates; reading does not.
class TableSettingsBinding {
 public:
  // Every name the settings read, in one fixed order.
  static constexpr std::size_t kReads = 42;

  TableSettingsBinding() = default;
  TableSettingsBinding(const EngineDesign& design, const TrimmedSlots& values);

  const TableFigures& figures() const { return figures_; }
  const std::array<std::optional<std::size_t>, kReads>& slots() const { return slots_; }

 private:
  TableFigures figures_;
  std::array<std::optional<std::size_t>, kReads> slots_{};
};

// Equal to the map form under the values the slots hold.
TableSettings table_settings(const TableSettingsBinding& binding, const TrimmedSlots& values);

}  // namespace engine
