/*
 * Renders one voice a block at a time, and anything that must outlast a block lives in the voice
 * or its PilotVoiceState. A call reads the controls into a PilotValues record, derives
 * PilotSettings from it, brings the target pitch and any pending glide up to date, then runs one
 * of eight builds of the frame loop. Settings stay fixed within a call, so a control change is
 * heard from the next call on. The state's start must have run for the note first, because the
 * loop picks up the held LFO level, the filter integrators and the last output from it.
 */
#include "engine/src/models/generic/voice/pilot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voice_dsp.h"
#include "engine/src/voices/voices.h"

namespace engine {
namespace {

constexpr double kPilotTwoPi = 2.0 * std::numbers::pi;
// Has two uses: the pitch at which an oscillator with its keyboard switch off is held, and the
// pivot where key tracking adds nothing to the cutoff.
constexpr double kPilotKeyNote = 60.0;
constexpr double kPilotToneHz = 440.0;
constexpr double kPilotToneGain = 0.5;
constexpr double kPilotEnvOctaves = 5.0;
constexpr double kPilotFeedbackGain = 6.0;
// The bus rows' reach: the LFO and wheel rows 100 cents of pitch, two
// octaves of cutoff and 0.4 of the cycle of width at full; the pad 200
// cents (X), three octaves (Y) and half the sum of X and Y as width.
constexpr double kPilotBusCents = 100.0;
constexpr double kPilotBusOctaves = 2.0;
constexpr double kPilotWidthReach = 0.4;
constexpr double kPilotPadCents = 200.0;
constexpr double kPilotPadOctaves = 3.0;
// The high-pass's damping, at the digits the voice was voiced with.
constexpr double kPilotHighPassDamping = 1.41421356474619;
constexpr double kPilotLowestHighPass = 5.0;

// Indexed by the rounded wave control. pilot_wave_row caps the index at 4, so a change in the
// number of rows needs that cap changed too.
constexpr std::array<PilotWaveRow, 5> kPilotWaveRows{{
    {2, 0.5, false},  // triangle
    {0, 0.5, false},  // saw
    {1, 0.5, true},   // square
    {1, 0.75, true},  // wide pulse
    {1, 0.15, true},  // narrow pulse
}};

bool pilot_on(double v) { return v >= 0.5; }
double pilot_unit(double v) { return clamp_to(v, 0.0, 1.0); }
double pilot_route(double v) { return pilot_on(v) ? 1.0 : 0.0; }

// Steps the generator in place. Zero maps to zero, so the state has to be nonzero for the sequence
// to move.
void pilot_xorshift(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
}

// Maps the whole 32-bit range linearly onto -1 to 1: 0 gives -1 and 4294967295 gives 1.
double pilot_held_level(std::uint32_t x) { return static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0; }

// The LFO's value at phase p for its wave position.
double pilot_lfo_value(std::uint64_t wave, double p, double held) {
  // At p = 0.25 the triangle gives 0, the falling saw 0.5, the rising saw -0.5 and the square 1.
  // Any other wave number returns the held random level, which changes when the phase wraps.
  switch (wave) {
    case 0: return 1.0 - 4.0 * std::fabs(p - 0.5);
    case 1: return 1.0 - 2.0 * p;
    case 2: return 2.0 * p - 1.0;
    case 3: return p < 0.5 ? 1.0 : -1.0;
    default: return held;
  }
}

// Holds the settings by reference, so the PilotSettings must outlive the call record.
struct PilotCall {
  const PilotSettings& s;
  std::array<double, 3> ratios{};  // R_N with the voice's key factor
  double key_octaves = 0.0;
  double rate = 0.0;
  double hp_top = 0.0;
  double tone_step = 0.0;
  double tone_gain = 0.0;
  MiniCharacterCall aged{};
};

// The high-pass's coefficients for one corner, taken again only when the
// corner moves.
struct PilotHighPass {
  // NaN equals nothing, so the first tick of a fresh object computes the coefficients. The object
  // lasts one render call, while the integrators it works on stay in the voice state.
  double corner = std::numeric_limits<double>::quiet_NaN();
  double a1 = 0.0, a2 = 0.0, a3 = 0.0;

  // A state-variable filter step: it solves for the band-pass and low-pass outputs, updates both
  // integrators from them, then gets the high-pass by subtracting both from the input. The corner
  // must stay below half the rate, where the tangent blows up; the caller's cap at 0.45 of the
  // rate keeps t near 6.3 at most.
  double tick(VoiceSvf& m, double x, double fh, double rate) {
    if (!(fh == corner)) {
      corner = fh;
      const double t = std::tan(std::numbers::pi * fh / rate);
      a1 = 1.0 / (1.0 + t * (t + kPilotHighPassDamping));
      a2 = t * a1;
      a3 = t * a2;
    }
    const double d = x - m.ic2;
    const double bp = a1 * m.ic1 + a2 * d;
    const double lp = m.ic2 + a2 * m.ic1 + a3 * d;
    m.ic1 = 2.0 * bp - m.ic1;
    m.ic2 = 2.0 * lp - m.ic2;
    return x - kPilotHighPassDamping * bp - lp;
  }
};

// One oscillator: its width (moved by g when its row is modulated), then
// its step; true when its phase wrapped.
bool pilot_osc_tick(OscState& osc, const PilotWaveRow& row, double g, double hz, double rate,
                    double& out) {
  if (row.modulated) osc.width = pilot_pulse_width(row, g);
  const double before = osc.phase;
  out = generic_osc_tick(osc, hz, rate);
  // A phase lower than before the tick counts as a completed cycle; this is what drives hard sync.
  return osc.phase < before;
}

// The frame loop. The flags are template parameters, so each build drops the stages it doesn't use
// instead of testing for them on every sample. Within a frame the order is pitch, LFO,
// oscillators, mixer, filters, amplifier; the feedback then uses the previous frame's output.
template <bool kHighPass, bool kLowPass, bool kAged>
void pilot_frames(const PilotCall& call, GenericVoice& voice, PilotVoiceState& state,
                  std::span<float> out) {
  const PilotSettings& s = call.s;
  const double rate = call.rate;
  const double lfo_filter = kPilotBusOctaves * s.lfo_filter;
  const double wheel_filter = kPilotBusOctaves * s.wheel_filter;
  const double feedback = kPilotFeedbackGain * s.external;
  const double hp_factor = s.space;
  // Each exponent starts at 0 with a gain of 1, which is exp2(0), so the pairs agree from the
  // start. The loop must change both halves together, as exp2 is run again only when the exponent
  // differs.
  double pitch_exponent = 0.0;
  double pitch_gain = 1.0;
  double cutoff_exponent = 0.0;
  double cutoff_gain = 1.0;
  double designed = kMiniNoDesignedCutoff;
  PilotHighPass high_pass;
  for (float& sample : out) {
    const std::uint64_t n = voice.sample_counter;
    voice.sample_counter += 1;
    if (s.porta) {
      glide_tick(voice);
    } else {
      voice.current_hz = voice.target_hz;
    }
    const double q = voice.lfo_phase;
    double p = q + s.lfo_step;
    // Taking off the whole part, not just 1, keeps the phase below 1 even when a step spans
    // several cycles.
    if (p >= 1.0) p -= std::floor(p);
    voice.lfo_phase = p;
    // The phase fell, so a cycle ended: from q = 0.999 a step of 0.002 leaves p = 0.001. The
    // generator moves on here whichever wave is selected.
    if (q > p) {
      pilot_xorshift(state.lfo_rng);
      state.lfo_held = pilot_held_level(state.lfo_rng);
    }
    const double l = pilot_lfo_value(s.lfo_wave, p, state.lfo_held);
    // Both buses carry the same LFO value and differ in their amounts and routes.
    const double bl = l * s.lfo_amount;
    const double bw = l * s.wheel_amount;
    // Sums cents, then converts to octaves. With the LFO row fully up and routed, l = 1 gives 100
    // / 1200 = 0.083 octaves, a gain of about 1.059. The pad's share is already in cents.
    const double x = (kPilotBusCents * (s.lfo_pitch * bl + s.wheel_pitch * bw) + s.pad_pitch) / 1200.0;
    if (x != pitch_exponent) {
      pitch_exponent = x;
      pitch_gain = std::exp2(x);
    }
    const double g = (s.lfo_width * bl + s.wheel_width * bw + s.pad_width) * kPilotWidthReach;
    double f = pitch_gain * voice.current_hz;
    if constexpr (kAged) {
      mini_wobble(call.aged, n, rate, f);
    }
    double o1 = 0.0;
    double o2 = 0.0;
    double o3 = 0.0;
    // Oscillator 1 must tick first: its wrap resets the phases of the synced oscillators before
    // they tick in this same frame.
    const bool wrapped = pilot_osc_tick(voice.osc, s.oscs[0].row, g, call.ratios[0] * f, rate, o1);
    if (s.sync2 && wrapped) voice.osc2.phase = 0.0;
    pilot_osc_tick(voice.osc2, s.oscs[1].row, g, call.ratios[1] * f, rate, o2);
    if (s.sync3 && wrapped) voice.osc3.phase = 0.0;
    pilot_osc_tick(voice.osc3, s.oscs[2].row, g, call.ratios[2] * f, rate, o3);
    // A linear congruential step that relies on unsigned wraparound. The top 24 bits become noise
    // from -1 to just under 1, and the seed advances even when the noise level is 0.
    voice.seed = voice.seed * 1664525u + 1013904223u;
    const double w = static_cast<double>(voice.seed >> 8) / 16777216.0 * 2.0 - 1.0;
    double mix = (((o2 * s.oscs[1].level + o1 * s.oscs[0].level) + o3 * s.oscs[2].level) +
                  w * s.noise) *
                 s.mixer_norm;
    // The feedback can add up to 6 times the last output, and tanh holds the result within -1 to
    // 1. With the external input at 0 the mix stays linear.
    if (s.external > 0.0) mix = std::tanh(mix + feedback * state.last_out);
    const double e_level = envelope_tick(voice.mod_env);
    // All cutoff movement adds up in octaves before one exp2: an envelope depth of 5 at level 1,
    // with the rest at 0, multiplies the cutoff by 32.
    const double e = ((wheel_filter * bw + lfo_filter * bl) + s.pad_filter) +
                     (e_level * s.env_octaves + call.key_octaves);
    if (e != cutoff_exponent) {
      cutoff_exponent = e;
      cutoff_gain = std::exp2(e);
    }
    const double fc = s.cutoff_hz * cutoff_gain;
    if constexpr (kHighPass) {
      // Linked, the high-pass corner follows the modulated cutoff; unlinked, it stays on the
      // knob's cutoff. The space factor scales either one.
      const double base = s.link ? fc : s.cutoff_hz;
      const double fh = std::min(call.hp_top, std::max(kPilotLowestHighPass, base * hp_factor));
      mix = high_pass.tick(state.high_pass, mix, fh, rate);
    }
    if constexpr (kLowPass) {
      mix = mini_held_lowpass_tick(voice.filter, designed, mix, fc, s.resonance, rate);
    }
    const double a = envelope_tick(voice.amp_env);
    voice.amp_level = a * s.volume;
    double y = voice.amp_level * mix;
    if constexpr (kAged) {
      y = mini_aged_output(call.aged, n, rate, y, mix);
    }
    // The tone replaces y after the envelopes, oscillators and filters have run, so they keep
    // their place while it sounds. Its level follows the volume but not the amplifier envelope.
    if (s.tone) {
      state.tone_phase += call.tone_step;
      if (state.tone_phase >= 1.0) state.tone_phase -= std::floor(state.tone_phase);
      y = std::sin(kPilotTwoPi * state.tone_phase) * call.tone_gain;
    }
    sample = voice_output_sample(voice, y);
    // Keeps y itself, held to -1 to 1, so the feedback is taken after the amplifier and includes
    // the tuning tone when that is on.
    state.last_out = y > 1.0 ? 1.0 : (y < -1.0 ? -1.0 : y);
  }
}

using PilotFrames = void (*)(const PilotCall&, GenericVoice&, PilotVoiceState&, std::span<float>);

template <bool kHighPass, bool kLowPass>
PilotFrames pilot_frames_aged(bool aged) {
  return aged ? pilot_frames<kHighPass, kLowPass, true> : pilot_frames<kHighPass, kLowPass, false>;
}

// Turns the run-time switches into a choice of template build, made once per call.
PilotFrames pilot_frames_for(bool high_pass, bool low_pass, bool aged) {
  if (high_pass) return low_pass ? pilot_frames_aged<true, true>(aged) : pilot_frames_aged<true, false>(aged);
  return low_pass ? pilot_frames_aged<false, true>(aged) : pilot_frames_aged<false, false>(aged);
}

// Position 3 is unity, 1 gives 0.25 and 5 gives 4. Position 0 leaves the octave series: it gives
// 1/64, not the 1/8 the formula would.
double pilot_octave_factor(double position) {
  const std::uint64_t o = std::min<std::uint64_t>(common::saturating_nearest<std::uint64_t>(position), 5);
  return o == 0 ? 0.015625 : std::exp2(static_cast<double>(o) - 3.0);
}

}  // namespace

PilotWaveRow pilot_wave_row(double position) {
  return kPilotWaveRows[std::min<std::uint64_t>(common::saturating_nearest<std::uint64_t>(position), 4)];
}

double pilot_pulse_width(const PilotWaveRow& row, double g) {
  return row.modulated ? std::min(0.95, std::max(0.05, row.width + g)) : row.width;
}

PilotVoiceBinding::PilotVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel),
      slots(kPilotControlNames, values),
      tapers(mini_knob_tapers(design)),
      no_oscillator(no_oscillator_note(design.features).has_value()) {}

PilotValues pilot_values(const PilotVoiceBinding& binding, const TrimmedSlots& values) {
  return PilotValues{binding.slots.read(values)};
}

PilotValues pilot_values(const EngineDesign& design, const ControlValues& overrides) {
  return PilotValues{mini_named_values(design, kPilotControlNames, overrides)};
}

// A source counts only if its switch is on and its level is above 0. The external input isn't
// tested, since it carries just the voice's own output. A missing oscillator silences the tuning
// tone as well.
bool pilot_silence_note(bool no_oscillator, const PilotValues& v) {
  if (no_oscillator) return true;
  for (std::size_t osc = 0; osc < 3; ++osc) {
    if (pilot_on(v.osc(osc, 5)) && v.osc(osc, 4) > 0.0) return false;
  }
  if (pilot_on(v[PilotControl::MixNoiseOn]) && v[PilotControl::NoiseLevel] > 0.0) return false;
  return !pilot_on(v[PilotControl::TuningTone]);
}

PilotSettings pilot_settings(const PilotValues& v, const MiniKnobTapers& tapers,
                             const CircuitCharacter& character, bool no_oscillator, double rate) {
  using C = PilotControl;
  PilotSettings s;
  s.silent = pilot_silence_note(no_oscillator, v);
  s.porta = pilot_on(v[C::Porta]);
  s.glide_seconds = std::max(v[C::Glide], 0.0);
  // Bend depth is in semitones: a full bend with a depth of 2 adds 200 cents, a factor of about
  // 1.122.
  s.pitch_factor = std::exp2((std::clamp(v[C::Bend], -1.0, 1.0) * v[C::BendPitchDepth] * 100.0 +
                              v[C::Tuning] + character.detune_cents) /
                             1200.0);
  double sum = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    PilotOscSettings& osc = s.oscs[k];
    osc.ratio = pilot_octave_factor(v.osc(k, 0)) * std::exp2(v.osc(k, 2) / 1200.0);
    osc.keyed = pilot_on(v.osc(k, 3));
    osc.row = pilot_wave_row(v.osc(k, 1));
    osc.level = pilot_on(v.osc(k, 5)) ? pilot_unit(v.osc(k, 4)) : 0.0;
    sum += osc.level;
  }
  s.sync2 = pilot_on(v[C::Osc2Sync]);
  s.sync3 = pilot_on(v[C::Osc3Sync]);
  s.noise = pilot_on(v[C::MixNoiseOn]) ? pilot_unit(v[C::NoiseLevel]) : 0.0;
  s.external = pilot_on(v[C::MixExtOn]) && pilot_on(v[C::ExtPatch]) ? pilot_unit(v[C::MixExt]) : 0.0;
  // Scales the mix down when the levels add up to more than 1 and never boosts it: four sources at
  // full give 0.25, one at 0.5 gives 1.
  s.mixer_norm = 1.0 / std::max(sum + s.noise, 1.0);
  s.high_pass = pilot_on(v[C::FilterHpOn]);
  s.low_pass = pilot_on(v[C::FilterLpOn]);
  s.link = pilot_on(v[C::FilterLink]);
  s.cutoff_hz = knob_cutoff_hz(mini_knob(tapers.cutoff, character, "cutoff", v[C::Cutoff]));
  s.key_track = pilot_unit(v[C::FilterKeyTrack]);
  s.resonance = mini_knob(tapers.resonance, character, "resonance", v[C::Resonance]) *
                (1.0 - character.resonance_loss);
  s.env_octaves =
      pilot_unit(mini_knob(tapers.env_mod, character, "env_mod", v[C::EnvMod])) * kPilotEnvOctaves;
  // One octave per step around 4: position 4 puts the high-pass corner at the cutoff, 5 an octave
  // above and 3 an octave below.
  s.space = std::exp2(v[C::FilterSpace] - 4.0);
  s.volume = pilot_unit(v[C::Volume]);
  s.lfo_step = v[C::LfoRate] / rate;
  s.lfo_wave = std::min<std::uint64_t>(common::saturating_nearest<std::uint64_t>(v[C::LfoWave]), 4);
  s.lfo_amount = pilot_unit(v[C::LfoDepth]);
  s.wheel_amount = pilot_unit(v[C::ModAmount]) * pilot_unit(v[C::ModWheel]);
  const double pad_x = pilot_unit(v[C::PadX]) * pilot_unit(v[C::PadXAmount]);
  const double pad_y = pilot_unit(v[C::PadY]) * pilot_unit(v[C::PadYAmount]);
  s.lfo_pitch = pilot_route(v[C::BusLfoPitch]);
  s.lfo_filter = pilot_route(v[C::BusLfoFilter]);
  s.lfo_width = pilot_route(v[C::BusLfoWave]);
  s.wheel_pitch = pilot_route(v[C::BusWheelPitch]);
  s.wheel_filter = pilot_route(v[C::BusWheelFilter]);
  s.wheel_width = pilot_route(v[C::BusWheelWave]);
  s.pad_pitch = pilot_route(v[C::BusPadPitch]) * pad_x * kPilotPadCents;
  s.pad_filter = pilot_route(v[C::BusPadFilter]) * pad_y * kPilotPadOctaves;
  s.pad_width = pilot_route(v[C::BusPadWave]) * (pad_x + pad_y) * 0.5;
  s.tone = pilot_on(v[C::TuningTone]);
  return s;
}

// The multiplier is odd, so different indices give different generator states. The state is
// stepped once before the level is read, so the pair returned belongs together.
std::pair<std::uint32_t, double> pilot_lfo_seed(std::uint32_t index) {
  std::uint32_t x = (index * 0x9E3779B1u) ^ 0x9E3779B9u;
  pilot_xorshift(x);
  return {x, pilot_held_level(x)};
}

// Resets the state in place, so no feedback, filter ringing or tone phase carries over from an
// earlier note.
void PilotVoiceState::start(GenericVoice& /*voice*/, const ModelVoiceStart& start) {
  const auto [rng, held] = pilot_lfo_seed(start.index);
  lfo_rng = rng;
  lfo_held = held;
  tone_phase = 0.0;
  last_out = 0.0;
  high_pass = VoiceSvf{};
}

std::unique_ptr<ModelVoiceState> pilot_state_new(const GenericVoiceBinding& /*binding*/, double /*rate*/) {
  return std::make_unique<PilotVoiceState>();
}

std::size_t pilot_voice_render(const DesignRender& render, GenericVoice& voice,
                               std::span<float> out, std::span<float> /*right*/) {
  PilotVoiceState* state = voice.model_state.as<PilotVoiceState>();
  const PilotVoiceBinding* binding = render.binding.model_voice_as<PilotVoiceBinding>();
  if (state == nullptr || binding == nullptr) {
    return mini_zeros(voice, out, false);
  }
  const double rate = voice.rate;
  const PilotSettings s = pilot_settings(pilot_values(*binding, render.values), binding->tapers,
                                         render.character, binding->no_oscillator, rate);
  const double key_hz = note_frequency(render.binding.voice, render.values, voice.note);
  // Taken afresh on each call, so bend and tuning also move a held note. It must come before the
  // glide step, which is measured to this target.
  voice.target_hz = key_hz * s.pitch_factor;
  // A legato retarget leaves `gliding` set with no step: the glide starts
  // here, from where the pitch stands, over the glide time.
  if (voice.gliding && voice.glide_step == 0.0) {
    // A straight line in Hz: 220 to 440 Hz over 0.1 s at 48000 Hz is 220 / 4800, about 0.046 Hz
    // per sample. The floor of one sample avoids dividing by 0 when the glide time is 0.
    voice.glide_step = (voice.target_hz - voice.current_hz) / std::max(rate * s.glide_seconds, 1.0);
    voice.gliding = s.porta && s.glide_seconds > 0.0;
  }
  voice.osc.waveform = s.oscs[0].row.wave;
  voice.osc2.waveform = s.oscs[1].row.wave;
  voice.osc3.waveform = s.oscs[2].row.wave;
  // Returns after the pitch, glide and waveforms are set, so they stay current while the voice is
  // silent.
  if (s.silent) return mini_zeros(voice, out, true);
  // Multiplying by this cancels the key: for equal-tempered note 72 it is 0.5, which brings an
  // unkeyed oscillator back to note 60 once the pitch stands at its target.
  const double key_ratio = note_frequency(render.binding.voice, render.values, kPilotKeyNote) / key_hz;
  PilotCall call{.s = s};
  for (std::size_t k = 0; k < 3; ++k) {
    call.ratios[k] = s.oscs[k].ratio * (s.oscs[k].keyed ? 1.0 : key_ratio);
  }
  for (auto [osc, row] : {std::pair{&voice.osc, s.oscs[0].row}, std::pair{&voice.osc2, s.oscs[1].row},
                          std::pair{&voice.osc3, s.oscs[2].row}}) {
    // The frame loop writes a width only for modulated rows, so the fixed ones must be set here.
    if (!row.modulated) osc->width = row.width;
  }
  voice.filter.mode = kBiquadLowPass;
  // Octaves of cutoff from the key: note 72 with full tracking adds 1, and notes below 60
  // subtract.
  call.key_octaves = (voice.note - kPilotKeyNote) * s.key_track / 12.0;
  call.rate = rate;
  call.hp_top = 0.45 * rate;
  call.tone_step = kPilotToneHz / rate;
  call.tone_gain = kPilotToneGain * s.volume;
  call.aged = mini_character_call(render.character);
  pilot_frames_for(s.high_pass, s.low_pass, call.aged.aged)(call, voice, *state, out);
  return out.size();
}

VoiceModelEntry pilot_voice_model() {
  return VoiceModelEntry{pilot_voice_render, mini_bind<PilotVoiceBinding>, pilot_state_new};
}

}  // namespace engine
