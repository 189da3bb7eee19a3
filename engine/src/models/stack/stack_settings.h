#pragma once
// The Stack's settings: every control the notes, the step gate, the voices
// and the effects read, with its mapping, and the circuit values the voice
// takes from the design's character. The audio thread reads them through
// slots bound once per design; the map form, for tests and tools, reads the
// same controls through `control_value` and gives the same record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/parts/ageing.h"

namespace engine {

inline constexpr std::size_t kStackPatternSteps = 16;

// A step of the gate pattern.
enum class StackGateStep : std::uint8_t { Off = 0, On = 1, Accent = 2, Tie = 3 };

struct StackOscillator {
  std::uint64_t wave = 0;  // 0 saw, 1 tri, 2 square, 3 sine, 4 noise, 5 saw stack, 6 feedback sine
  double pw = 0.0;
  double pwm = 0.0;
  double coarse = 0.0;  // semitones
  double fine = 0.0;    // cents

  bool operator==(const StackOscillator&) const = default;
};

struct StackLfo {
  std::uint64_t wave = 0;  // 0 tri, 1 saw, 2 square, 3 sample and hold, 4 smoothed random
  double rate = 0.0;
  double fade = 0.0;  // seconds
  bool sync = false;
  double pitch = 0.0;
  double filter = 0.0;
  double amp = 0.0;

  bool operator==(const StackLfo&) const = default;
};

struct StackEnvelopeTimes {
  double attack = 0.0;
  double decay = 0.0;  // with the circuit's decay scale
  double sustain = 0.0;
  double release = 0.0;

  bool operator==(const StackEnvelopeTimes&) const = default;
};

struct StackSettings {
  std::array<StackGateStep, kStackPatternSteps> gate_steps{};
  std::array<double, kStackPatternSteps> gate_levels{};
  std::uint64_t voice_mode = 0;  // 0 Poly, 1 Mono, 2 Unison
  double uni_detune = 0.0;
  double glide_time = 0.0;
  bool glide_on = false;
  bool hold = false;
  StackOscillator osc1;
  StackOscillator osc2;
  double osc1_drift = 0.0;
  bool osc1_phase = false;  // Reset: oscillator 1 starts at its cycle's start
  double osc2_modamt = 0.0;
  std::uint64_t osc2_mod = 0;  // 0 off, 1 sync, 2 ring, 3 FM
  double saw_detune = 0.0;
  double saw_mix = 0.0;
  double saw_spread = 0.0;
  double mix_osc1 = 0.0;
  double mix_osc2 = 0.0;
  double mix_noise = 0.0;
  double mix_feedback = 0.0;
  bool mix_color = false;  // pink noise
  std::uint64_t vcf_type = 0;  // 0 low-pass, 1 high-pass, 2 band-pass
  bool vcf_slope = false;      // four poles
  double vcf_cut = 0.0;
  double vcf_res = 0.0;
  double vcf_env = 0.0;
  double vcf_key = 0.0;
  double vcf_lfo = 0.0;
  StackEnvelopeTimes feg;
  double feg_vel = 0.0;
  double feg_key = 0.0;
  StackEnvelopeTimes aeg;
  double aeg_level = 0.0;
  double aeg_vel = 0.0;
  StackLfo lfo1;
  StackLfo lfo2;
  double fx_chorus_on = 0.0;
  double fx_chorus_rate = 0.0;
  double fx_chorus_depth = 0.0;
  double fx_chorus_mix = 0.0;
  double fx_delay_on = 0.0;
  double fx_delay_sync = 0.0;
  double fx_delay_time = 0.0;
  double fx_delay_fb = 0.0;
  double fx_delay_mix = 0.0;
  double fx_reverb_on = 0.0;
  double fx_reverb_size = 0.0;
  double fx_reverb_damp = 0.0;
  double fx_reverb_mix = 0.0;
  bool gate_mode = false;  // off: the pattern chops the sound; on: it plays the held keys
  bool gate_run = false;
  bool gate_latch = false;
  std::uint64_t gate_rate = 0;  // 0 1/1 ... 5 1/32
  double gate_depth = 0.0;
  double gate_swing = 0.5;
  double host_tempo = 1.0;
  double bend = 0.0;
  double bend_range = 0.0;
  double ribbon = 0.0;
  double beam = 0.0;
  std::uint64_t beam_dest = 0;  // 0 pitch, 1 cutoff, 2 vibrato
  double kb_octave = 0.0;
  // From the circuit.
  double cents = 0.0;
  double wobble_hz = 0.0;
  double wobble_cents = 0.0;
  double vca_bleed = 0.0;
  double dropout_period = 0.0;
  double dropout_length = 0.0;

  bool operator==(const StackSettings&) const = default;
};

// The slots of the Stack's controls, in the order the reader takes them.
class StackSettingsBinding {
 public:
  StackSettingsBinding() = default;
  explicit StackSettingsBinding(const TrimmedSlots& slots);
  const std::vector<std::optional<std::size_t>>& sources() const { return sources_; }

 private:
  std::vector<std::optional<std::size_t>> sources_;
};

StackSettings stack_settings(const StackSettingsBinding& binding, const TrimmedSlots& values,
                             const CircuitCharacter& character);
// The map form: `values` is the map in force.
StackSettings stack_settings(const EngineDesign& design, const ControlValues& values,
                             const CircuitCharacter& character);

// The pitch offset of the bender and the beam, in cents.
double stack_bend_cents(const StackSettings& settings);

}  // namespace engine
