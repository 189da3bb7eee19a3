#pragma once
// Everything the Strain reads of its controls, in one record built afresh
// at every note event and block.
//
// Two forms give the same record. The map form reads the design and a map
// of values, for tests and tools; the slot form reads the engine's bound
// value slots through a binding made once per design, and allocates
// nothing, so the note and block paths may call it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

// The shared readers' rows compared field by field.
bool operator==(const StrainOscSettings& a, const StrainOscSettings& b);
bool operator==(const StrainFilterSettings& a, const StrainFilterSettings& b);
bool operator==(const StrainEnvSettings& a, const StrainEnvSettings& b);

struct StrainSettings {
  double volume = 0.0;
  double pan = 0.0;
  double tuning = 0.0;  // cents
  double transpose = 0.0;  // semitones
  double bend = 0.0;
  double bend_range = 0.0;
  double glide = 0.0;  // seconds
  std::uint64_t key_mode = 0;  // 0 POLY, 1 MONO, 2 MONO LEGATO
  bool twin_mode = false;
  double twin_detune = 0.0;  // cents
  double twin_spread = 0.0;
  bool hold = false;
  std::uint64_t voices = 1;
  double punch = 0.0;
  StrainOscSettings osc1;
  StrainOscSettings osc2;
  double osc2_detune = 0.0;  // cents
  double osc2_fm = 0.0;
  double osc1_fm = 0.0;
  bool osc2_sync = false;
  double osc2_env = 0.0;
  double osc2_fm_env = 0.0;
  std::uint64_t osc_sub_shape = 0;  // 0 square, 1 triangle
  double osc_sub_level = 0.0;
  double noise_level = 0.0;
  double osc_balance = 0.0;
  double osc_volume = 0.0;
  StrainFilterSettings filter1;
  StrainFilterSettings filter2;
  double filter_balance = 0.0;
  std::uint64_t filter_routing = 0;  // 0 SER 4, 1 SER 6, 2 PAR 4, 3 SPLIT
  std::uint64_t filter_saturation = 0;
  StrainEnvSettings env1;  // the filter envelope
  StrainEnvSettings env2;  // the amplifier envelope
  double lfo1_rate = 0.0;
  std::uint64_t lfo1_shape = 0;
  double lfo1_pitch1 = 0.0;
  double lfo1_pitch2 = 0.0;
  double lfo1_pw = 0.0;
  double lfo1_reso = 0.0;
  double lfo2_rate = 0.0;
  std::uint64_t lfo2_shape = 0;
  double lfo2_shape_amt = 0.0;
  double lfo2_fm = 0.0;
  double lfo2_cutoff1 = 0.0;
  double lfo2_cutoff2 = 0.0;
  double lfo2_pan = 0.0;
  double lfo3_rate = 0.0;
  std::uint64_t lfo3_shape = 0;
  double lfo3_amount = 0.0;
  std::uint64_t lfo3_dest = 0;  // 0 OSC 1, 1 OSC 1+2, 2 OSC 2, 3 PW 1, 4 PW 1+2, 5 PW 2
  double mod1_amt = 0.0;
  double mod2_amt = 0.0;
  double mod3_amt = 0.0;
  double mod4_amt = 0.0;
  double mod5_amt = 0.0;
  double chorus_mix = 0.0;
  double chorus_rate = 0.0;
  double chorus_depth = 0.0;
  double chorus_feedback = 0.0;
  double delay_send = 0.0;
  double delay_time = 0.0;  // seconds
  double delay_feedback = 0.0;
  double delay_rate = 0.0;
  double delay_depth = 0.0;
  std::uint64_t arp_mode = 0;  // 0 off, 1 up, 2 down, 3 up/down, 4 as played
  std::uint64_t arp_octaves = 1;
  std::uint64_t arp_clock = 0;  // 0 a quarter .. 3 a thirty-second
  double clock_tempo = 1.0;  // beats a minute

  bool operator==(const StrainSettings&) const = default;
};


// The number of controls the record reads.
inline constexpr std::size_t kStrainControlCount = 93;

// `values`: the trimmed values with the overrides laid over them.
StrainSettings strain_settings(const EngineDesign& design, const ControlValues& values);

// The slot of every control the record reads, found once per design.
// Binding allocates nothing beyond the lookups; reading allocates nothing.
class StrainSettingsBinding {
 public:
  StrainSettingsBinding() = default;
  explicit StrainSettingsBinding(const TrimmedSlots& slots);

  std::span<const std::optional<std::size_t>> sources() const { return sources_; }

 private:
  std::array<std::optional<std::size_t>, kStrainControlCount> sources_{};
};

// Equal to the map form under the values the slots were refreshed from.
StrainSettings strain_settings(const StrainSettingsBinding& binding, const TrimmedSlots& values);

}  // namespace engine
