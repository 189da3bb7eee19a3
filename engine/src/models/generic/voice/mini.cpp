/*
 * Renders a three-oscillator monophonic voice: oscillators and noise are mixed, filtered by a
 * four-pole low-pass, scaled by the loudness contour and written sample by sample. Each render
 * call turns the control values into one MiniSettings, writes its contour and pitch values into
 * the voice, and hands both to a frame loop that keeps them fixed until the call ends. Oscillator
 * phases and the fed-back output live in MiniState, which must be started with the note;
 * envelopes, filter memory, noise seed and sample counter live in the GenericVoice. The third
 * oscillator and the noise also form a modulation bus that moves pitch and cutoff.
 */
#include "engine/src/models/generic/voice/mini.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine {
namespace {

constexpr double kMiniTwoPi = 2.0 * std::numbers::pi;
// The modulation bus bends oscillators 1 and 2 by up to 200 cents and the
// cutoff by up to two octaves either way at the wheel's end.
constexpr double kMiniPitchModCents = 200.0;
constexpr double kMiniFilterModOctaves = 2.0;
constexpr double kMiniEnvOctaves = 5.0;
constexpr double kMiniFeedbackGain = 6.0;
constexpr double kMiniKeyNote = 60.0;
constexpr double kMiniLowestCutoff = 20.0;
constexpr double kMiniMaxStep = 0.5;

bool mini_on(double v) { return v >= 0.5; }

double mini_unit(double v) { return clamp_to(v, 0.0, 1.0); }

// A sustain level: not finite gives 0.
double mini_sustain(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// One draw of the voice's generator in [-1, 1).
double mini_white(std::uint32_t& seed) {
  // Unsigned arithmetic wraps at 2^32 by definition, and the odd increment moves even a seed of 0
  // onward.
  seed = seed * 1664525u + 1013904223u;
  // The low 8 bits are dropped and the upper 24 divided by 2^24, so the result stays below 1: an
  // upper part of 8388608 gives 0.5 * 2 - 1 = 0.
  return static_cast<double>(seed >> 8) / 16777216.0 * 2.0 - 1.0;
}

// The output as the voice leaves it: counted and clamped by
// voice_output_sample, the clamped value kept at full precision for the
// headphone feedback.
double mini_held(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

// What stays fixed through one call. The settings are held by reference and must outlive it; the
// factors are a copy, because the render may rescale the third one for an unkeyed oscillator.
struct MiniCall {
  const MiniSettings& s;
  std::array<double, 3> factors;
  double key_octaves = 0.0;
  double top = 0.0;
  double rate = 0.0;
  MiniCharacterCall aged{};
};

// Reads the wave at the current phase, then advances. The step is capped at half a cycle, so one
// subtraction always brings the phase back below 1: 0.75 + 0.5 = 1.25 becomes 0.25.
double mini_osc_tick(double& phase, std::uint64_t wave, double factor, double hz, double rate) {
  const double dt = clamp_to(factor * hz / rate, 0.0, kMiniMaxStep);
  const double y = polyblep_wave(wave, phase, dt);
  phase += dt;
  if (phase >= 1.0) phase -= 1.0;
  return y;
}

// The per-sample loop. Both switches are template parameters, so a voice without external feedback
// or ageing runs no test for them inside the loop.
template <bool kExternal, bool kAged>
void mini_frames(const MiniCall& call, GenericVoice& voice, MiniState& state, std::span<float> out) {
  const MiniSettings& s = call.s;
  const double rate = call.rate;
  const double filter_mod = kMiniFilterModOctaves * s.filter_amount;
  const double feedback = kMiniFeedbackGain * s.external;
  // The exponentials are taken again only when their exponent moves; with
  // the modulation or the contour at nothing they are taken once.
  double pitch_exponent = 0.0;
  // Exponent 0 and factor 1 are a matching pair, since 2^0 = 1; changing one start value without
  // the other would leave a wrong factor for as long as the exponent stays put.
  double pitch_mod = 1.0;
  double cutoff_exponent = 0.0;
  double cutoff_gain = 1.0;
  // Starts afresh in each call, so a resonance changed between calls reaches the filter
  // coefficients even when the cutoff has not moved.
  double designed = kMiniNoDesignedCutoff;
  for (float& sample : out) {
    // The index before counting, so the first sample after a counter of 0 is timed as 0 in the
    // wobble and the dropouts.
    const std::uint64_t n = voice.sample_counter;
    voice.sample_counter += 1;
    if (s.porta) {
      glide_tick(voice);
    } else {
      voice.current_hz = voice.target_hz;
    }
    // A copy: the wobble below bends this sample's pitch without feeding back into the glide's own
    // frequency.
    double k = voice.current_hz;
    // Drawn once per sample whatever the levels, and shared by the modulation bus and the mixer.
    const double white = mini_white(voice.seed);
    if constexpr (kAged) {
      mini_wobble(call.aged, n, rate, k);
    }
    // The third oscillator runs first and on the unmodulated pitch, because its output is part of
    // the bus that bends the other two.
    const double o3 = mini_osc_tick(state.osc_phase[2], s.waves[2], call.factors[2], k, rate);
    // A crossfade: mod_mix 0 gives the third oscillator alone, 1 the noise alone. With 0.25, noise
    // 0.8 and oscillator -0.4 the bus is 0.2 - 0.3 = -0.1.
    const double bus = s.mod_mix * white + (1.0 - s.mod_mix) * o3;
    const double x = s.osc_amount * bus * kMiniPitchModCents / 1200.0;
    if (x != pitch_exponent) {
      pitch_exponent = x;
      pitch_mod = std::exp2(x);
    }
    const double kp = k * pitch_mod;
    const double o1 = mini_osc_tick(state.osc_phase[0], s.waves[0], call.factors[0], kp, rate);
    const double o2 = mini_osc_tick(state.osc_phase[1], s.waves[1], call.factors[1], kp, rate);
    double mix =
        (s.levels[0] * o1 + s.levels[1] * o2 + s.levels[2] * o3 + s.noise * white) * s.mixer_norm;
    // The feedback uses the previous sample's output, which breaks the loop's circular dependency.
    // With a gain of 6, an output of 0.5 at full levels adds 3 to the mix; tanh keeps the filter's
    // input within -1 to 1.
    if constexpr (kExternal) mix = std::tanh(mix + feedback * state.phones_out);
    const double c = envelope_tick(voice.mod_env);
    // The contributions add up in octaves: contour 0.5 of 4 octaves, key +1 and a bus of -0.5 at 2
    // octaves make 2 + 1 - 1 = 2, so the cutoff is multiplied by 4.
    const double e = c * s.env_octaves + call.key_octaves + filter_mod * bus;
    if (e != cutoff_exponent) {
      cutoff_exponent = e;
      cutoff_gain = std::exp2(e);
    }
    // Lower bound first, then the ceiling, so a rate too low for the range
    // still gives a number.
    const double cutoff = std::min(std::max(s.cutoff_hz * cutoff_gain, kMiniLowestCutoff), call.top);
    const double f = mini_held_lowpass_tick(voice.filter, designed, mix, cutoff, s.resonance, rate);
    const double a = envelope_tick(voice.amp_env);
    voice.amp_level = a * s.volume;
    double y = voice.amp_level * f;
    if constexpr (kAged) {
      y = mini_aged_output(call.aged, n, rate, y, f);
    }
    sample = voice_output_sample(voice, y);
    // Taken after ageing, so a dropout silences the feedback as well.
    state.phones_out = s.phones * mini_held(y);
  }
}

using MiniFrames = void (*)(const MiniCall&, GenericVoice&, MiniState&, std::span<float>);

// Picks the loop once per call, so the choice costs nothing per sample.
MiniFrames mini_frames_for(bool external, bool aged) {
  if (external) return aged ? mini_frames<true, true> : mini_frames<true, false>;
  return aged ? mini_frames<false, true> : mini_frames<false, false>;
}

// Only sustain and release are written; the stage and level of a running contour are left alone,
// so this may be repeated in each call.
void mini_set_contours(const MiniSettings& s, GenericVoice& voice) {
  voice.amp_env.sustain = s.amp_sustain;
  voice.amp_env.release = s.amp_release;
  voice.mod_env.sustain = s.filter_sustain;
  voice.mod_env.release = s.filter_release;
}

// The contours' sustain levels and release times, which every call writes
// into the voice: the loudness contour falls after the key goes up with its
// decay time.
void mini_contours(const MiniValues& v, double rate, MiniSettings& s) {
  s.amp_sustain = mini_sustain(v[MiniControl::Sustain]);
  s.amp_release = tenth_time_constant(v[MiniControl::Decay] * rate);
  s.filter_sustain = mini_sustain(v[MiniControl::Envelope2Sustain]);
  s.filter_release = tenth_time_constant(v[MiniControl::Envelope2Decay] * rate);
}

// Positions are rounded to a wave index and held at 5 at the top, so 7.0 selects the same wave as
// 5.0.
std::uint64_t mini_wave(double position) { return std::min<std::uint64_t>(common::saturating_nearest<std::uint64_t>(position), 5); }

}  // namespace

MiniKnobTapers mini_knob_tapers(const EngineDesign& design) {
  return MiniKnobTapers{taper_code_of(design.tapers, "cutoff"), taper_code_of(design.tapers, "resonance"),
                        taper_code_of(design.tapers, "env_mod")};
}

// The taper comes before the trim: the trim's scale, offset and gain act on the tapered value. A
// control without a trim under its name keeps the tapered value.
double mini_knob(std::uint8_t taper, const CircuitCharacter& character, std::string_view name,
                 double value) {
  double v = apply_taper_code(taper, value);
  if (const auto trim = character.control_trims.find(name); trim != character.control_trims.end()) {
    v = calibrated_knob(v, trim->second.scale, trim->second.offset, trim->second.gain);
  }
  return v;
}

// Redesigns the filter only when the cutoff changes. The resonance and rate are not compared, so a
// caller that changes either must also reset `designed`, or the old coefficients stay in use.
double mini_held_lowpass_tick(VoiceBiquadPair& pair, double& designed, double x, double cutoff,
                              double resonance, double rate) {
  // Written as a negated equality so that a NaN on either side also takes the designing path.
  if (!(cutoff == designed)) {
    designed = cutoff;
    return biquad_pair_tick(pair, x, cutoff, resonance, rate).four_pole;
  }
  // The two sections as biquad_pair_tick runs them, on the coefficients it
  // left in the pair.
  const auto section = [](VoiceBiquad& q, double in) {
    const double y = q.b0 * in + q.b1 * q.x1 + q.b2 * q.x2 - q.a1 * q.y1 - q.a2 * q.y2;
    // The older memory is shifted before the newer is overwritten; in the other order both would
    // hold the same sample.
    q.x2 = q.x1;
    q.x1 = in;
    q.y2 = q.y1;
    q.y1 = y;
    return y;
  };
  // The first section's output feeds the second, which makes two two-pole sections into four
  // poles.
  return section(pair.second, section(pair.first, x));
}

MiniCharacterCall mini_character_call(const CircuitCharacter& character) {
  MiniCharacterCall call;
  call.wobble_turn = kMiniTwoPi * character.vibrato_rate;
  call.wobble_cents = character.vibrato_depth;
  call.bleed = character.amp_bleed;
  call.dropout_period = character.dropout_period;
  call.dropout_length = character.dropout_width;
  // One positive effect is enough to choose the aged loop; the functions below test each effect
  // again, so the others stay inactive.
  call.aged = call.wobble_cents > 0.0 || call.bleed > 0.0 || call.dropout_length > 0.0;
  return call;
}

// Time is taken from the sample counter rather than a stored phase, so the wobble runs on across
// calls. With a depth of 12 cents the peak factor is 2^(12/1200), about 1.007.
void mini_wobble(const MiniCharacterCall& aged, std::uint64_t n, double rate, double& hz) {
  if (aged.wobble_cents > 0.0) {
    hz *= std::exp2(std::sin(aged.wobble_turn * static_cast<double>(n) / rate) * aged.wobble_cents / 1200.0);
  }
}

// `x` is the filter output before the amplifier, so the bleed is heard even with the loudness
// contour at 0.
double mini_aged_output(const MiniCharacterCall& aged, std::uint64_t n, double rate, double y,
                        double x) {
  if (aged.bleed > 0.0) y += x * aged.bleed;
  // The output is muted for the first dropout_length seconds of each period. At 48000 Hz, a length
  // of 0.01 and a period of 2 mute samples 0 to 479, then again from 96000. A period of 0 makes
  // fmod give NaN, the comparison fails and nothing is muted.
  if (aged.dropout_length > 0.0 &&
      aged.dropout_length > std::fmod(static_cast<double>(n) / rate, aged.dropout_period)) {
    return 0.0;
  }
  return y;
}

// `clock` decides whether the silent frames count as elapsed time, which keeps the wobble and
// dropouts in step when the voice sounds again.
std::size_t mini_zeros(GenericVoice& voice, std::span<float> out, bool clock) {
  std::fill(out.begin(), out.end(), 0.0F);
  if (clock) voice.sample_counter += out.size();
  return out.size();
}

// Control slots, tapers and the missing-oscillator flag are resolved once here, so a render call
// need not look up the controls by name in the design.
MiniVoiceBinding::MiniVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel),
      slots(kMiniControlNames, values),
      tapers(mini_knob_tapers(design)),
      no_oscillator(no_oscillator_note(design.features).has_value()) {}

MiniValues mini_values(const MiniVoiceBinding& binding, const TrimmedSlots& values) {
  return MiniValues{binding.slots.read(values)};
}

MiniValues mini_values(const EngineDesign& design, const ControlValues& overrides) {
  return MiniValues{mini_named_values(design, kMiniControlNames, overrides)};
}

// True when no mixer source is both switched on and above 0. The external input does not count,
// since it only returns the voice's own output.
bool mini_silence_note(bool no_oscillator, const MiniValues& v) {
  if (no_oscillator) return true;
  if (!mini_on(v[MiniControl::MainOn])) return true;
  const auto in_mix = [&](MiniControl on, MiniControl level) {
    return mini_on(v[on]) && v[level] > 0.0;
  };
  if (in_mix(MiniControl::MixOsc1On, MiniControl::MixOsc1) ||
      in_mix(MiniControl::MixOsc2On, MiniControl::MixOsc2) ||
      in_mix(MiniControl::MixOsc3On, MiniControl::MixOsc3) ||
      in_mix(MiniControl::MixNoiseOn, MiniControl::NoiseLevel)) {
    return false;
  }
  return true;
}

double mini_octave_factor(double position) {
  const std::uint64_t k = std::min<std::uint64_t>(common::saturating_nearest<std::uint64_t>(position), 5);
  // Position 0 lies outside the octave series: it gives 1/64, while 1 to 5 give 1/4, 1/2, 1, 2 and
  // 4.
  return k == 0 ? 0.015625 : std::exp2(static_cast<double>(k) - 3.0);
}

// Pure conversion from control values to render units. The contour releases are scaled by `rate`,
// so the result is valid only for that rate.
MiniSettings mini_settings(const MiniValues& v, const MiniKnobTapers& tapers,
                           const CircuitCharacter& character, bool no_oscillator, double rate) {
  using C = MiniControl;
  MiniSettings s;
  s.silent = mini_silence_note(no_oscillator, v);
  s.porta = mini_on(v[C::Porta]);
  s.factors[0] = mini_octave_factor(v[C::Osc1Octave]);
  s.factors[1] = mini_octave_factor(v[C::Osc2Octave]) * std::exp2(v[C::Osc2Tune] / 1200.0);
  s.factors[2] = mini_octave_factor(v[C::Osc3Octave]) * std::exp2(v[C::Osc3Tune] / 1200.0);
  s.osc3_keyed = mini_on(v[C::Osc3Key]);
  s.waves = {mini_wave(v[C::Osc1Wave]), mini_wave(v[C::Osc2Wave]), mini_wave(v[C::Osc3Wave])};
  // A source switched off has level 0 and so also drops out of the mixer's normalisation.
  const auto level = [&](C on, C value) { return mini_on(v[on]) ? mini_unit(v[value]) : 0.0; };
  s.levels = {level(C::MixOsc1On, C::MixOsc1), level(C::MixOsc2On, C::MixOsc2),
              level(C::MixOsc3On, C::MixOsc3)};
  s.noise = level(C::MixNoiseOn, C::NoiseLevel);
  s.external = mini_on(v[C::MixExtOn]) && mini_on(v[C::ExtPatch]) ? mini_unit(v[C::MixExt]) : 0.0;
  s.phones = mini_unit(v[C::Phones]);
  // Scales the mix down only when the levels sum to more than 1: levels 1, 1 and 0.5 give 1/2.5 =
  // 0.4, while a single source at 0.3 stays at 0.3.
  s.mixer_norm = 1.0 / std::max(s.levels[0] + s.levels[1] + s.levels[2] + s.noise, 1.0);
  // The bend depth counts in semitones and the other terms in cents: a bend of 0.5 at depth 2 is
  // 100 cents, a factor of about 1.059.
  s.pitch_factor = std::exp2((std::clamp(v[C::Bend], -1.0, 1.0) * v[C::BendPitchDepth] * 100.0 +
                              v[C::Tuning] + character.detune_cents) /
                             1200.0);
  s.cutoff_hz = knob_cutoff_hz(mini_knob(tapers.cutoff, character, "cutoff", v[C::Cutoff]));
  // The two switches add up: both on track the key fully, so a note 12 above the reference raises
  // the cutoff by one octave; the first alone raises it by a third of an octave.
  s.key_track = (mini_on(v[C::FilterKbd1]) ? 1.0 / 3.0 : 0.0) + (mini_on(v[C::FilterKbd2]) ? 2.0 / 3.0 : 0.0);
  s.resonance = mini_knob(tapers.resonance, character, "resonance", v[C::Resonance]) *
                (1.0 - character.resonance_loss);
  // Clamped after the trim, so a trim cannot push the contour beyond its five octaves.
  s.env_octaves =
      mini_unit(mini_knob(tapers.env_mod, character, "env_mod", v[C::EnvMod])) * kMiniEnvOctaves;
  s.volume = mini_unit(v[C::Volume]);
  s.mod_mix = mini_unit(v[C::ModMix]);
  const double wheel = mini_unit(v[C::ModWheel]);
  s.osc_amount = mini_on(v[C::OscModOn]) ? wheel : 0.0;
  s.filter_amount = mini_on(v[C::FilterModOn]) ? wheel : 0.0;
  mini_contours(v, rate, s);
  return s;
}

void MiniState::start(GenericVoice& voice, const ModelVoiceStart& start) {
  osc_phase = {};
  phones_out = 0.0;
  // The contours' releases from the first sample: a key let go before the
  // first render still falls with the decay time instead of holding.
  if (const MiniVoiceBinding* binding = start.binding.model_voice_as<MiniVoiceBinding>()) {
    // Only the contour fields are filled, which are the ones mini_set_contours reads.
    MiniSettings s;
    mini_contours(mini_values(*binding, start.values), voice.rate, s);
    mini_set_contours(s, voice);
  }
}

std::unique_ptr<ModelVoiceState> mini_state_new(const GenericVoiceBinding& /*binding*/, double /*rate*/) {
  return std::make_unique<MiniState>();
}

std::size_t mini_voice_render(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                              std::span<float> /*right*/) {
  MiniState* state = voice.model_state.as<MiniState>();
  const MiniVoiceBinding* binding = render.binding.model_voice_as<MiniVoiceBinding>();
  if (state == nullptr || binding == nullptr) {
    return mini_zeros(voice, out, false);
  }
  const double rate = voice.rate;
  const MiniSettings s = mini_settings(mini_values(*binding, render.values), binding->tapers,
                                       render.character, binding->no_oscillator, rate);
  // Contours and target pitch are written before the silent return, so a muted voice still takes
  // up control changes.
  mini_set_contours(s, voice);
  const double key_hz = note_frequency(render.binding.voice, render.values, voice.note);
  voice.target_hz = key_hz * s.pitch_factor;
  if (s.silent) return mini_zeros(voice, out, true);
  voice.filter.mode = kBiquadLowPass;
  MiniCall call{.s = s, .factors = s.factors};
  if (!s.osc3_keyed) {
    // The frame loop multiplies this factor by a frequency built on key_hz, so at the target pitch
    // the key cancels out: for a key at twice the reference frequency the factor is halved. The
    // bend and tuning in pitch_factor still apply.
    call.factors[2] *= note_frequency(render.binding.voice, render.values, kMiniKeyNote) / key_hz;
  }
  call.key_octaves = s.key_track * (voice.note - kMiniKeyNote) / 12.0;
  // Keeps the cutoff below half the sample rate: 21600 Hz at a rate of 48000.
  call.top = 0.45 * rate;
  call.rate = rate;
  call.aged = mini_character_call(render.character);
  mini_frames_for(s.external > 0.0, call.aged.aged)(call, voice, *state, out);
  return out.size();
}

VoiceModelEntry mini_voice_model() {
  return VoiceModelEntry{mini_voice_render, mini_bind<MiniVoiceBinding>, mini_state_new};
}

}  // namespace engine
