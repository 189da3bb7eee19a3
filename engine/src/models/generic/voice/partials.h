#pragma once
// The partials voice, played on the engine's generic voice list: two tones
// of two detuned partials each, a burst of noise for the sampled attack,
// a state-variable low-pass under the filter envelope, then an optional
// chorus and reverb of the voice's own.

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
#include "engine/src/dsp/chorus.h"
#include "engine/src/dsp/reverb.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/voices/voice_dsp.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The controls the render reads by name; the knobs (width, cutoff,
// resonance, env_mod, volume) are read through their tapers and trims.
enum class PartialsControl : std::uint8_t {
  Partial1,
  Partial2,
  Partial3,
  Partial4,
  JoyBend,
  Bend,
  BendRange,
  Tuning,
  PitchBend,
  ReferencePitch,
  Octave,
  Porta,
  WaveformPosition,
  ToneBalance,
  UpperLevel,
  LowerLevel,
  KeyMode,
  SampleMix,
  FilterKeyTrack,
  ToneTrim,
  LfoRate,
  JoyMod,
  LfoDepth,
  Mod,
  LfoDelay,
  PitchEnvDepth,
  PitchEnvTime,
  ChorusOn,
  ChorusLevel,
  ChorusRate,
  ChorusDepth,
  ReverbOn,
  ReverbLevel,
  ReverbTime,
  Count,
};
inline constexpr std::size_t kPartialsControls = static_cast<std::size_t>(PartialsControl::Count);

struct PartialsVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::Partials;
  PartialsVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  std::optional<std::size_t> slot(PartialsControl control) const {
    return slots[static_cast<std::size_t>(control)];
  }

  bool oscillator = false;  // the feature "oscillator": without it the voice is silent
  bool chorus = false;      // the feature "chorus"
  bool reverb = false;      // the feature "reverb"
  std::array<std::optional<std::size_t>, kPartialsControls> slots{};
  BoundKnob width, cutoff, resonance, env_mod, volume;
};

// What one render call reads of the controls, the character and the rate;
// the note's own parts (its pitch, the cutoff's key factor) are applied by
// the render.
struct PartialsSettings {
  bool silent = true;
  double reference_hz = 0.0;    // the pitch of note 45
  double cents_factor = 1.0;    // bend, tuning, pitch bend and the circuit's detune
  double octave_factor = 1.0;
  bool portamento = false;
  std::uint64_t wave_rotation = 0;  // partial k plays wave (rotation + k - 1) mod 3
  double width = 0.5;
  std::array<double, 4> partial_on{};  // 1 for a partial that sounds, else 0
  double upper_gain = 0.0;
  double lower_gain = 0.0;
  bool split = false;  // key mode 2: the lower tone below middle C, the upper from it
  double sample_mix = 0.0;
  double burst_decay = 0.0;  // per sample
  double burst_pole = 0.0;   // the burst's one-pole low-pass factor
  double cutoff_hz = 0.0;    // before the key factor
  double key_track = 0.0;
  double q = 0.70710678;
  double env_octaves = 0.0;  // the filter envelope's depth
  double gain = 0.0;
  double lfo_step = 0.0;     // cycles per sample
  double vibrato_cents = 0.0;
  double fade_samples = 0.0;  // the vibrato's fade-in, whole samples
  double pitch_env_cents = 0.0;
  bool chorus = false;
  double chorus_mix = 0.0;
  double chorus_rate = 0.0;
  double chorus_depth = 0.0;
  bool reverb = false;
  double reverb_level = 0.0;
  double reverb_time = 0.0;
};

// The bound form, for the audio thread: slots only, no allocation.
PartialsSettings partials_settings(const PartialsVoiceBinding& binding, const TrimmedSlots& values,
                                   const CircuitCharacter& character, double rate);
// The same read from the design under a map of overrides (effective_values
// of them), for tests and tools.
PartialsSettings partials_settings(const EngineDesign& design, const ControlValues& overrides,
                                   const CircuitCharacter& character, double rate);

// The reverb runs over stretches of this many samples at a time.
inline constexpr std::size_t kPartialsChunk = 64;

// Room for one stretch of the voice before its reverb, the reverb's input
// and its two outputs.
struct PartialsScratch {
  std::array<double, kPartialsChunk> left{};
  std::array<double, kPartialsChunk> right{};
  std::array<double, kPartialsChunk> in{};
  std::array<double, kPartialsChunk> wet_left{};
  std::array<double, kPartialsChunk> wet_right{};
  std::array<double, kPartialsChunk> chorus_delay{};
};

// The state a partials voice keeps between stretches, built for the pool's
// rate and put back to its note-on values in place.
class PartialsState final : public ModelVoiceStateOf<PartialsState, VoiceModel::Partials> {
 public:
  explicit PartialsState(double rate);
  void start(GenericVoice& voice, const ModelVoiceStart& start) override;

  // From the voice's first tick, 1 falling towards 0 by a tenth every
  // "pitch_env_time" seconds.
  VoiceEnvelope pitch_env;
  Reverb reverb;
  ChorusLine chorus;
  VoiceSvf svf;
  std::array<OscState, 4> partials{};
  double burst_level = 1.0;
  double burst_memory = 0.0;
  std::uint32_t burst_seed = kBurstSeed;
  PartialsScratch scratch;  // holds nothing between calls

  static constexpr std::uint32_t kBurstSeed = 0x13579BDF;
};

// reverb_tick over a run of mono inputs `x` at once, each output in
// `left` and `right` (at least as long): the same samples, cheaper.
void partials_reverb_run(Reverb& reverb, std::span<const double> x, double decay,
                         std::span<double> left, std::span<double> right);

// The pitch envelope of a new voice for "pitch_env_time" `seconds`.
VoiceEnvelope partials_pitch_envelope(double seconds, double rate);

// Its entry in the one list of the voice models.
VoiceModelEntry partials_voice_model();

}  // namespace engine
