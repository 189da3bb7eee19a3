#pragma once
// The duophonic voice, played on the engine's generic voice list: a ramp
// and a pulse oscillator with pulse-width modulation, a square
// sub-oscillator an octave down, noise and (with the oscillator
// allocation) a second oscillator, into a stepped high-pass, a 24 dB
// low-pass, an envelope or gate amplifier and a two-mode chorus; glide
// with three laws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/dsp/chorus.h"
#include "engine/src/models/generic/voice/fallback_voice.h"
#include "engine/src/parts/ageing.h"

namespace engine {

// The controls the render reads, in the order of `kDuophonicControlNames`.
enum class DuophonicControl : std::uint8_t {
  SawOn,
  PulseOn,
  SubLevel,
  NoiseLevel,
  Osc2Level,
  Bend,
  BendPitchDepth,
  Tuning,
  Transpose,
  Octave,
  Glide,
  GlideLaw,
  PwmSource,
  Width,
  Osc2Wave,
  Osc2Octave,
  Osc2Tune,
  Osc1Level,
  WaveformPosition,
  HpfStep,
  Cutoff,
  FilterKeyTrack,
  Resonance,
  EnvMod,
  EnvPolarity,
  ModWheel,
  FilterLfo,
  BendFilterDepth,
  VcaMode,
  Volume,
  LfoRate,
  LfoDepth,
  LfoTrigger,
  LfoDelay,
  ChorusI,
  ChorusII,
  FilterDecay,
  Count,
};
inline constexpr std::size_t kDuophonicControlCount = static_cast<std::size_t>(DuophonicControl::Count);
extern const std::array<std::string_view, kDuophonicControlCount> kDuophonicControlNames;

// What the design itself decides: its stages and the manual's two
// modulation ranges.
struct DuophonicDesignFacts {
  bool oscillator = false;
  bool filter = false;
  bool amplifier = false;
  bool lfo = false;
  bool sub = false;  // the feature "suboscillator", or the allocation with a sub-oscillator
  bool noise = false;
  bool highpass = false;
  bool chorus = false;
  bool second = false;        // the block "duophonic-oscillator-allocation"
  bool first_level = false;   // that block and "oscillator-mixer"
  double pitch_lfo_cents = 50.0;   // "DCO LFO modulation range", or 50 when not stated
  double filter_lfo_octaves = 1.0; // "VCF LFO modulation range", or 1

  bool operator==(const DuophonicDesignFacts&) const = default;
};
DuophonicDesignFacts duophonic_design_facts(const EngineDesign& design);

// Everything one render call reads of the controls and the circuit's
// character; the same for every voice of the design but the note's part.
struct DuophonicSettings {
  DuophonicDesignFacts facts;
  bool silent = true;
  double pitch_factor = 1.0;  // bend, tuning, detune, octave and transpose
  bool glide = false;         // the design has "glide"
  double glide_seconds = 0.0;
  bool glide_law_present = false;
  std::int64_t glide_law = 0;  // 0 constant rate, 1 constant time, 2 exponential
  bool ramp = false;
  bool pulse = false;
  bool pwm = false;
  double pwm_depth = 0.0;
  double manual_width = 0.5;
  double sub_level = 0.0;
  double noise_level = 0.0;
  double level1 = 1.0;
  double level2 = 0.0;
  std::uint64_t wave2 = 0;
  double ratio = 1.0;
  bool second_sounds = false;
  double normaliser = 1.0;
  double hpf_hz = 0.0;  // 0: the high-pass is off
  double cutoff_hz = 20.0;
  double key_track = 0.0;
  double resonance = 0.0;
  double env_depth = 0.0;  // octaves at full envelope
  double filter_bend = 0.0;  // octaves
  bool filter_on_env2 = false;
  double pitch_lfo = 0.0;   // cents at full LFO
  double filter_lfo = 0.0;  // octaves at full LFO
  double lfo_rate = 0.0;
  double lfo_delay = 0.0;  // seconds; 0 with the trigger on
  bool gate_amp = false;   // "vca_mode": the gate drives the amplifier
  double gain = 0.0;
  std::optional<std::uint64_t> wave1;  // the ramp oscillator's wave, when set
  bool chorus_i = false;
  bool chorus_ii = false;

  bool operator==(const DuophonicSettings&) const = default;
};

struct DuophonicVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::Duophonic;
  DuophonicVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  DuophonicDesignFacts facts;
  FallbackControlSlots<kDuophonicControlCount> controls;
};

// The bound form, for the audio thread: allocates nothing.
DuophonicSettings duophonic_settings(const DuophonicVoiceBinding& binding, const TrimmedSlots& values,
                                     const CircuitCharacter& character);
// The same from the design and the values in force (effective_values of
// the overrides), for tests and tools.
DuophonicSettings duophonic_settings(const EngineDesign& design, const ControlValues& values,
                                     const CircuitCharacter& character);

// The high-pass memory, the glide law's words and the chorus line, sized
// for the voice's rate.
class DuophonicState final : public ModelVoiceStateOf<DuophonicState, VoiceModel::Duophonic> {
 public:
  explicit DuophonicState(double rate);
  void start(GenericVoice& voice, const ModelVoiceStart& start) override;

  double hpf = 0.0;
  double glide_log_step = 0.0;   // octaves per sample (laws 0 and 1)
  double glide_log_coeff = 0.0;  // share of the distance per sample (law 2)
  ChorusModesLine chorus;
};

std::unique_ptr<ModelVoiceState> duophonic_state_new(const GenericVoiceBinding& binding, double rate);

// Its entry in the one list of the voice models.
VoiceModelEntry duophonic_voice_model();

}  // namespace engine
