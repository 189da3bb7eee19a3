#pragma once
// The Sextet's voice, played on the engine's generic voice list: two
// oscillators of switchable saw, pulse and triangle with a fixed per-voice
// slop and a unison copy each, a sub-oscillator, noise, ring modulation
// and hard sync, poly-mod into oscillator 1, drive, a state-variable
// high-pass and a 12 dB state-variable or 24 dB biquad low-pass, the
// amplifier, then each voice's own modulated delay, echo and comb reverb.
//
// The controls are read once per call into a SextetSettings record, from
// the slots bound once per design (the audio thread) or from the design
// and a map of overrides (tests and tools); both give the same record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/dsp/voice_fx.h"
#include "engine/src/voices/voices.h"

namespace engine {

// Every control the Sextet's voice reads.
enum class SextetControl : std::uint8_t {
  Sustain,
  Release,
  Env2Sustain,
  Env2Release,
  Bend,
  BendPitchDepth,
  Tuning,
  Slop,
  Osc1Freq,
  Osc1Fine,
  Osc1Saw,
  Osc1Pulse,
  Osc1Tri,
  Osc1Shape,
  Osc1Pw,
  Osc2Freq,
  Osc2Fine,
  Osc2Saw,
  Osc2Pulse,
  Osc2Tri,
  Osc2Shape,
  Osc2Pw,
  Osc1Key,
  MixOsc1,
  MixOsc2,
  MixSub,
  NoiseLevel,
  MixRing,
  Osc2Sync,
  Unison,
  MixDrive,
  HpfCut,
  HpfRes,
  HpfEnv,
  HpfKey,
  Cutoff,
  Resonance,
  EnvMod,
  FilterKeyTrack,
  Pole4,
  VcfAudio,
  PmodFenv,
  PmodOsc2,
  AmpVelocity,
  FenvVelocity,
  LfoRate,
  LfoAmount,
  LfoDepth,
  LfoShape,
  Volume,
  FxOn,
  FxMix,
  FxDelay,
  FxReverb,
  FxPhase,
  FxFlange,
  FxP1,
  FxP2,
  Count,
};
inline constexpr std::size_t kSextetControlCount = static_cast<std::size_t>(SextetControl::Count);

// The control names, in SextetControl order.
inline constexpr std::array<std::string_view, kSextetControlCount> kSextetControlNames{
    "sustain",     "release",     "envelope2_sustain", "envelope2_release", "bend",
    "bend_pitch_depth", "tuning",  "slop",              "osc1_freq",         "osc1_fine",
    "osc1_saw",    "osc1_pulse",  "osc1_tri",          "osc1_shape",        "osc1_pw",
    "osc2_freq",   "osc2_fine",   "osc2_saw",          "osc2_pulse",        "osc2_tri",
    "osc2_shape",  "osc2_pw",     "osc1_key",          "mix_osc1",          "mix_osc2",
    "mix_sub",     "noise_level", "mix_ring",          "osc2_sync",         "unison",
    "mix_drive",   "hpf_cut",     "hpf_res",           "hpf_env",           "hpf_key",
    "cutoff",      "resonance",   "env_mod",           "filter_key_track",  "pole4",
    "vcf_audio",   "pmod_fenv",   "pmod_osc2",         "amp_velocity",      "fenv_velocity",
    "lfo_rate",    "lfo_amount",  "lfo_depth",         "lfo_shape",         "volume",
    "fx_on",       "fx_mix",      "fx_delay",          "fx_reverb",         "fx_phase",
    "fx_flange",   "fx_p1",       "fx_p2"};

// One oscillator's waves as the oscillator tick takes them.
struct SextetWaves {
  bool saw = false;
  bool pulse = false;
  bool tri = false;
  double shape = 0.0;  // 0..1
  double pw = 0.0;     // as read; the tick holds it to 0.1..0.9
  bool operator==(const SextetWaves&) const = default;
};

// What the modulated delay does: the phaser, the flanger or the chorus.
struct SextetDelayMode {
  double feedback = 0.0;
  double base_seconds = 0.012;
  double sweep_seconds = 0.006;  // already scaled by the depth
  bool operator==(const SextetDelayMode&) const = default;
};

// The voice's controls mapped for one call; nothing here depends on the
// voice.
struct SextetSettings {
  double amp_sustain = 0.0;        // 0..1
  double amp_release_seconds = 0.0;
  double env2_sustain = 0.0;
  double env2_release_seconds = 0.0;
  double pitch_ratio = 1.0;        // bend and tuning
  double slop_semitones = 0.0;     // 0 to 0.15
  std::array<double, 2> osc_semitones{};
  std::array<SextetWaves, 2> waves{};
  bool osc1_key = false;
  double mix_osc1 = 0.0;
  double mix_osc2 = 0.0;
  double mix_sub = 0.0;
  double mix_noise = 0.0;
  bool ring = false;
  bool sync = false;
  bool unison = false;
  double drive = 0.0;              // d, 0..1
  double hp_base_hz = 20.0;
  double hp_q = 0.7;
  double hp_env = 0.0;
  double hp_key = 0.0;
  double lp_base_hz = 20.0;
  double lp_q = 0.7;               // the 12 dB filter's
  double resonance = 0.0;          // the 24 dB pair's, 0..1
  double env_mod = 0.0;
  double key_track = 0.0;
  bool pole4 = false;
  double vcf_audio = 0.0;
  double pmod_fenv = 0.0;
  double pmod_osc2 = 0.0;
  double amp_velocity = 0.0;
  double fenv_velocity = 0.0;
  double lfo_rate_hz = 0.0;
  double lfo_depth = 0.0;          // L, 0..1
  std::uint8_t lfo_shape = 0;      // 0 triangle, 1 rising, 2 falling, 3 square, 4 sample and hold
  double volume = 0.0;
  bool fx_on = false;
  double fx_mix = 0.0;
  double fx_delay = 0.0;
  double fx_reverb = 0.0;
  SextetDelayMode delay_mode;
  double fx_rate_hz = 0.1;         // the effects LFO, 0.1 to 5 Hz
  bool operator==(const SextetSettings&) const = default;
};

// What the render reads of its design, found once per design.
struct SextetVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::Sextet;
  SextetVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  std::array<std::optional<std::size_t>, kSextetControlCount> slots{};
};

SextetSettings sextet_settings(const SextetVoiceBinding& binding, const TrimmedSlots& values);
// The design's values in force with `overrides` laid over them.
SextetSettings sextet_settings(const EngineDesign& design, const ControlValues& overrides);

// The effect lines and running state of one voice, built for the pool's
// rate; a note resets it in place for its own slop.
class SextetState final : public ModelVoiceStateOf<SextetState, VoiceModel::Sextet> {
 public:
  explicit SextetState(double rate);
  void start(GenericVoice& voice, const ModelVoiceStart& start) override;

  VoiceFx fx;
};

std::unique_ptr<ModelVoiceState> sextet_state_new(const GenericVoiceBinding& binding, double rate);

// Renders `out.size()` frames of `voice` with its lines `fx`; `key_hz` and
// `middle_c_hz` are the design's pitches of the voice's note and of note
// 60, before bend and tuning.
void sextet_voice_render(const SextetSettings& settings, double key_hz, double middle_c_hz,
                         GenericVoice& voice, VoiceFx& fx, std::span<float> out);

// Its entry in the one list of the voice models.
VoiceModelEntry sextet_voice_model();

}  // namespace engine
