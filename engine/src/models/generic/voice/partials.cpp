/*
 * Renders a voice of four detuned partials and a decaying noise burst through a resonant low-pass
 * and the loudness envelope, then an optional chorus and reverb. Bound slots and named lookups
 * both fill a PartialsReadings, and one shared function turns it into settings. Each render call
 * works out those settings, derives the note's pitch, cutoff and tone gains, and picks a loop from
 * a table built for the stages in use. Phases, envelopes, filter memory and delay lines stay in
 * the voice and its PartialsState between calls, and start puts the state's own part back for a
 * new note.
 */
#include "engine/src/models/generic/voice/partials.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

// The position in this list is the index: slots and readings are filled by position and read back
// through PartialsControl, so a name moved here alone would feed one control's value to another.
constexpr auto kPartialsNames = std::to_array<std::string_view>({
    "partial_1",       "partial_2",       "partial_3",        "partial_4",
    "joy_bend",        "bend",            "bend_range",       "tuning",
    "pitch_bend",      "reference_pitch", "octave",           "porta",
    "waveform_position", "tone_balance",  "upper_level",      "lower_level",
    "key_mode",        "sample_mix",      "filter_key_track", "tone_trim",
    "lfo_rate",        "joy_mod",         "lfo_depth",        "mod",
    "lfo_delay",       "pitch_env_depth", "pitch_env_time",   "chorus_on",
    "chorus_level",    "chorus_rate",     "chorus_depth",     "reverb_on",
    "reverb_level",    "reverb_time",
});
// to_array takes its length from the list, so this catches a name added or dropped, but not two
// names swapped.
static_assert(kPartialsNames.size() == kPartialsControls);

constexpr double kPartialsTwoPi = 2.0 * std::numbers::pi;
constexpr double kPartialsLn10 = 2.302585092994046;
// Q at no resonance and its growth to full resonance (0.7071 to 4).
constexpr double kPartialsBaseQ = 0.70710678;
// The ratio 4 / 0.70710678. As a power of the resonance it gives equal steps by ratio: halfway up,
// Q is 0.7071 x 2.378 = 1.68.
constexpr double kPartialsQSpan = 5.65685425898476;
// Partials 1 to 4: in tune, +7 cents, -7 cents, +12 cents.
constexpr std::array<double, 4> kPartialsDetune{1.0, 1.004051543955916, 0.9959648048147479,
                                                1.0069555500567189};
// The split point of key mode 2: the lower tone below middle C.
constexpr double kPartialsSplitNote = 60.0;
// Mode 0 sounds the upper tone alone and mode 2 splits the keyboard; another value, such as 1,
// layers both tones on every key.
constexpr std::int64_t kPartialsWhole = 0;
constexpr std::int64_t kPartialsSplit = 2;

// What both forms of the settings read before anything is worked out:
// every named control (and whether the design has it) and the knobs after
// their tapers and trims.
struct PartialsReadings {
  std::array<double, kPartialsControls> value{};
  // Kept apart from the value so that a control the design lacks can be told from one that is set
  // to 0.
  std::array<bool, kPartialsControls> present{};
  bool oscillator = false;
  bool chorus = false;
  bool reverb = false;
  double width = 0.0;
  double cutoff_hz = 0.0;
  double resonance = 0.0;
  double env_mod = 0.0;
  double volume = 0.0;

  double operator[](PartialsControl c) const { return value[static_cast<std::size_t>(c)]; }
  bool has(PartialsControl c) const { return present[static_cast<std::size_t>(c)]; }
  // A switch the design has and that is on.
  bool on(PartialsControl c) const { return has(c) && (*this)[c] >= 0.5; }
};

double partials_unit(double v) { return clamp_to(v, 0.0, 1.0); }

PartialsSettings partials_settings_of(const PartialsReadings& r, const CircuitCharacter& character,
                                      double rate) {
  using enum PartialsControl;
  PartialsSettings s;
  const bool any_partial =
      r[Partial1] >= 0.5 || r[Partial2] >= 0.5 || r[Partial3] >= 0.5 || r[Partial4] >= 0.5;
  // Turning all four partials off silences the noise burst as well, because the render returns
  // before its loop. In a design without partial_1 the switches do not silence the voice.
  s.silent = !r.oscillator || (r.has(Partial1) && !any_partial);

  // In cents, with the range in semitones: a bend of 0.5 with a range of 2 gives 0.5 x 2 x 100 =
  // 100 cents.
  const double bend = r.on(JoyBend) ? clamp_to(r[Bend], -1.0, 1.0) * r[BendRange] * 100.0 : 0.0;
  s.reference_hz = r[ReferencePitch];
  s.cents_factor = std::exp2((bend + r[Tuning] + r[PitchBend] + character.detune_cents) / 1200.0);
  // Rounded, so a position between two octaves cannot detune the voice: -1 gives 0.5, and 1.6
  // rounds to 2 and gives 4.
  s.octave_factor = r.has(Octave) ? std::pow(2.0, common::round_half_away(r[Octave])) : 1.0;
  s.portamento = r.on(Porta);

  // The remainder keeps the rotation in 0..2, which the render relies on when it indexes its table
  // of loops. Position 4 gives 1.
  s.wave_rotation = common::saturating_nearest<std::uint64_t>(r[WaveformPosition]) % 3;
  // The knob spans duties 0.1 to 0.9, with 0.5 in the middle, so the pulse never narrows away to a
  // constant level.
  s.width = std::min(0.95, std::max(0.05, 0.1 + 0.8 * partials_unit(r.width)));
  for (std::size_t k = 0; k < 4; ++k) {
    // The cast needs the four partial switches to be the first four values of PartialsControl, in
    // order.
    s.partial_on[k] = r.on(static_cast<PartialsControl>(k)) ? 1.0 : 0.0;
  }

  // At 0.5 both tones are at full; moving away from there only fades the opposite one. A balance
  // of 0.25 gives the upper tone 0.5, while the lower stays at min(1.5, 1) = 1.
  const double b = partials_unit(r[ToneBalance]);
  s.upper_gain = std::min(2.0 * b, 1.0) * partials_unit(r[UpperLevel]);
  s.lower_gain = std::min(2.0 * (1.0 - b), 1.0) * partials_unit(r[LowerLevel]);
  const std::int64_t key_mode = common::saturating_nearest<std::int64_t>(r[KeyMode]);
  if (key_mode == kPartialsWhole) s.lower_gain = 0.0;
  s.split = key_mode == kPartialsSplit;
  s.sample_mix = partials_unit(r[SampleMix]);
  // The burst falls to a tenth every 0.03 s: at 48000 Hz that is 1440 samples and a factor of
  // about 0.9984 per sample.
  s.burst_decay = std::exp(-kPartialsLn10 / (0.03 * rate));
  // The feedback of a one-pole low-pass at 3000 Hz that dulls the burst's noise, about 0.675 at
  // 48000 Hz.
  s.burst_pole = std::exp(-kPartialsTwoPi * 3000.0 / rate);

  s.cutoff_hz = r.cutoff_hz;
  s.key_track = partials_unit(r[FilterKeyTrack]);
  const double resonance = (1.0 - character.resonance_loss) * r.resonance;
  // A resonance that is not finite falls back to the base Q; a NaN here would pass into the
  // filter's coefficients and stay in its memory.
  s.q = std::isfinite(resonance)
            ? kPartialsBaseQ * std::pow(kPartialsQSpan, clamp_to(resonance, 0.0, 1.0))
            : kPartialsBaseQ;
  // Five octaves at full: a knob value of 0.4 gives 2 octaves, four times the cutoff when the
  // contour is at 1. Exactly 0 lets the render use the fixed filter.
  s.env_octaves = partials_unit(r.env_mod) * 5.0;
  s.gain = r.volume * partials_unit(r[ToneTrim]);

  s.lfo_step = r[LfoRate] / rate;
  // Both the depth and the wheel must be up: 0.5 x 0.2 x 600 gives 60 cents. With the joystick
  // switch off this is exactly 0, which lets the render leave the vibrato out.
  s.vibrato_cents = r.on(JoyMod) ? partials_unit(r[LfoDepth]) * partials_unit(r[Mod]) * 600.0 : 0.0;
  // fmax turns a NaN or negative delay into 0 before the conversion to a whole number of samples;
  // 0.5 s at 48000 Hz gives 24000.
  s.fade_samples = static_cast<double>(
      common::saturating_nearest<std::uint64_t>(std::fmax(r[LfoDelay], 0.0) * rate));
  s.pitch_env_cents = r[PitchEnvDepth];

  s.chorus = r.on(ChorusOn) && r.chorus;
  s.chorus_mix = partials_unit(r[ChorusLevel]);
  s.chorus_rate = r[ChorusRate];
  s.chorus_depth = r[ChorusDepth];
  s.reverb = r.on(ReverbOn) && r.reverb;
  s.reverb_level = partials_unit(r[ReverbLevel]);
  s.reverb_time = r[ReverbTime];
  return s;
}

// The state-variable low-pass with its coefficients worked out once, for
// a stretch whose cutoff stands still: the same arithmetic as
// svf_morph_tick at morph 0, without a tangent per sample.
struct PartialsSvfCoefficients {
  double k = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double a3 = 0.0;
};

PartialsSvfCoefficients partials_svf_design(double cutoff_hz, double q, double rate) {
  const double sr = usable_sample_rate(rate);
  // Max then min, as the filter holds it: crossed bounds give the upper.
  const double f = std::min(std::max(cutoff_hz, 5.0), 0.45 * sr);
  // The upper bound on f keeps the angle under pi / 2, where the tangent runs to infinity; at 0.45
  // of the rate g is about 6.3. With k held to 0.1..2, the divisor for a1 stays above 1.
  const double g = std::tan(std::numbers::pi * f / sr);
  PartialsSvfCoefficients c;
  c.k = 1.0 / std::min(std::max(q, 0.5), 10.0);
  c.a1 = 1.0 / (1.0 + g * (g + c.k));
  c.a2 = g * c.a1;
  c.a3 = g * c.a2;
  return c;
}

// ic1 and ic2 hold integrator state, not the last outputs, hence the update to twice the output
// less the old state. For a constant input the band part settles at 0 and the low output at the
// input itself.
double partials_svf_low(VoiceSvf& state, const PartialsSvfCoefficients& c, double x) {
  const double d = x - state.ic2;
  const double band = c.a1 * state.ic1 + c.a2 * d;
  const double low = state.ic2 + c.a2 * state.ic1 + c.a3 * d;
  state.ic1 = 2.0 * band - state.ic1;
  state.ic2 = 2.0 * low - state.ic2;
  return low;
}

// `ticks` envelope ticks whose levels nobody reads: a run inside the decay
// or the release depends on the sample count alone, so it is counted and
// the last tick alone works out the level.
void partials_envelope_skip(VoiceEnvelope& envelope, std::uint64_t ticks) {
  while (ticks > 0) {
    if (envelope.stage == kStageDecay || envelope.stage == kStageRelease) {
      // With 512 ticks left, the counter gains 511 and the one real tick does the rest.
      envelope.counter += ticks - 1;
      envelope_tick(envelope);
      return;
    }
    // Other stages, such as the attack, go tick by tick, and the stage is looked at again after
    // each one, so the jump above starts as soon as the decay is reached.
    envelope_tick(envelope);
    if (envelope.stage == kStageIdle) return;  // level 0 for good
    --ticks;
  }
}

// Saw, pulse or triangle for 0, 1 and 2, each within -0.5..0.5, so the two partials of a tone add
// up to at most 1 in size. The wave is a template argument, which spares the sample loop a choice
// per partial.
template <std::uint64_t kWave>
double partials_wave(double phase, double width) {
  if constexpr (kWave == 0) {
    return 0.5 * (2.0 * phase - 1.0);
  } else if constexpr (kWave == 1) {
    return phase < width ? 0.5 : -0.5;
  } else {
    return 0.5 * (4.0 * std::abs(phase - 0.5) - 1.0);
  }
}

// One partial: its frequency held to [0, rate / 4] (not finite: 0), its
// phase advanced, its sample.
template <std::uint64_t kWave>
double partials_partial(OscState& partial, double f, double quarter, double rate, double width) {
  // Written as f > 0.0 so that NaN fails the test and gives 0; added to the phase, it would stay
  // there for the rest of the note.
  f = f > 0.0 ? (f < quarter ? f : quarter) : 0.0;
  partial.phase += f / rate;
  if (partial.phase >= 1.0) partial.phase -= 1.0;  // the step is at most a quarter cycle
  return partials_wave<kWave>(partial.phase, width);
}

// What one stretch of one voice holds still.
struct PartialsRun {
  // A reference to the settings in the render's own frame, so a run must not outlive the call that
  // made it.
  const PartialsSettings& s;
  double rate = 44100.0;
  double cutoff_hz = 0.0;  // with the key factor
  double upper_gain = 0.0;
  double lower_gain = 0.0;
  // Worked out only while the filter contour is off; the sweeping loop goes from cutoff_hz at each
  // sample and does not read it.
  PartialsSvfCoefficients svf;
};

// One reverb channel over a run of samples whose inputs are known, its comb
// feedbacks already worked out for the decay: the arithmetic of
// reverb_tick sample by sample, taken comb by comb so that each line's
// position and memory stay in registers for the run; every sum keeps its
// order, so the samples are the same.
void partials_reverb_channel(ReverbChannel& channel, std::span<const double> in,
                             std::span<double> out) {
  std::fill(out.begin(), out.end(), 0.0);
  for (std::size_t k = 0; k < channel.combs.size(); ++k) {
    ReverbComb& comb = channel.combs[k];
    float* line = comb.buffer.data();
    const std::size_t length = comb.buffer.size();
    const double feedback = channel.feedback[k];
    std::size_t position = comb.position;
    double damp = comb.damp;
    for (std::size_t n = 0; n < in.size(); ++n) {
      const auto o = static_cast<double>(line[position]);
      // A low-pass inside the feedback loop, so high frequencies die away sooner than low ones.
      // Its weights add up to 1, which leaves the decay of the lowest frequencies to `feedback`.
      damp = 0.25 * damp + 0.75 * o;
      line[position] = static_cast<float>(damp * feedback + 0.25 * in[n]);
      if (++position == length) position = 0;
      out[n] += o;
    }
    comb.position = position;
    comb.damp = damp;
  }
  for (ReverbAllpass& allpass : channel.allpasses) {
    float* line = allpass.buffer.data();
    const std::size_t length = allpass.buffer.size();
    std::size_t position = allpass.position;
    // Each allpass rewrites `out` in place and feeds the next, so this stage can start only once
    // all the combs have been summed.
    for (double& y : out) {
      const auto a = static_cast<double>(line[position]);
      line[position] = static_cast<float>(0.5 * a + y);
      if (++position == length) position = 0;
      y = a - 0.5 * y;
    }
    allpass.position = position;
  }
}

// The per-sample loop, made once for each wave rotation and for each part
// that a stretch may leave out: the pitch modulation, the filter sweep,
// the chorus and the reverb.
template <std::uint64_t kRotation, bool kModulated, bool kSweep, bool kChorus, bool kReverb>
void partials_loop(const PartialsRun& run, GenericVoice& voice, PartialsState& state,
                   std::span<float> out) {
  const PartialsSettings& s = run.s;
  const double rate = run.rate;
  const double quarter = rate / 4.0;
  // Makes room for the burst: at a full sample mix the partials keep 0.4 of their level.
  const double body = 1.0 - 0.6 * s.sample_mix;
  // The burst follows the gains of the tones that sound on this key, held to 1 so that two full
  // tones do not double it.
  const double burst_cap = std::min(run.upper_gain + run.lower_gain, 1.0);
  const double pole_in = 1.0 - s.burst_pole;
  const double dry_share = 1.0 - s.chorus_mix;
  const bool exact = exact_formulas();
  // One sample of the voice before its reverb: (left, right), its chorus
  // at `chorus_delay`, worked out for the chunk ahead of its samples.
  const auto voice_sample = [&](double chorus_delay) -> std::pair<double, double> {
    // Taken before the counter moves on, so a counter of 0 gives a vibrato fade of 0.
    const auto n = static_cast<double>(voice.sample_counter);
    voice.sample_counter += 1;
    if (s.portamento) {
      glide_tick(voice);
    } else {
      voice.current_hz = voice.target_hz;
    }
    voice.lfo_phase += s.lfo_step;
    if (voice.lfo_phase >= 1.0) voice.lfo_phase -= std::floor(voice.lfo_phase);
    double hz = voice.current_hz;
    if constexpr (kModulated) {
      const double p = envelope_tick(state.pitch_env);
      // The fade grows with the voice's age: with 24000 fade samples, sample 6000 gets a quarter
      // of the vibrato. A fade of 0 skips the division, and the pitch envelope is not faded.
      const double ramp = s.fade_samples > 0.0 ? std::min(n / s.fade_samples, 1.0) : 1.0;
      hz *= std::exp2((std::sin(kPartialsTwoPi * voice.lfo_phase) * ramp * s.vibrato_cents +
                       p * s.pitch_env_cents) /
                      1200.0);
    }
    // The rotation shifts the wave of every partial: 0 gives waves 0, 1, 2, 0 and 1 gives 1, 2, 0,
    // 1. A partial that is switched off still advances its phase, so it comes back in place when
    // switched on during a note.
    const double upper =
        partials_partial<kRotation % 3>(state.partials[0], hz * kPartialsDetune[0], quarter, rate,
                                        s.width) * s.partial_on[0] +
        partials_partial<(kRotation + 1) % 3>(state.partials[1], hz * kPartialsDetune[1], quarter,
                                              rate, s.width) * s.partial_on[1];
    const double lower =
        partials_partial<(kRotation + 2) % 3>(state.partials[2], hz * kPartialsDetune[2], quarter,
                                              rate, s.width) * s.partial_on[2] +
        partials_partial<kRotation % 3>(state.partials[3], hz * kPartialsDetune[3], quarter, rate,
                                        s.width) * s.partial_on[3];

    // A 32-bit xorshift step. Zero maps to itself, so the seed must not be 0, or the noise would
    // stand at -1.
    std::uint32_t x = state.burst_seed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state.burst_seed = x;
    const double white = static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0;
    state.burst_memory = state.burst_memory * s.burst_pole + white * pole_in;
    const double burst = state.burst_memory * state.burst_level * 2.5;
    // Runs down even while the sample mix is 0, so raising the mix late in a note does not bring
    // out a fresh burst.
    state.burst_level *= s.burst_decay;

    const double tva = envelope_tick(voice.amp_env);
    const double input = (upper * run.upper_gain + lower * run.lower_gain) * body +
                         burst * s.sample_mix * burst_cap;
    double y = 0.0;
    if constexpr (kSweep) {
      const double tvf = envelope_tick(voice.mod_env);
      y = svf_morph_tick(state.svf, input, run.cutoff_hz * std::exp2(tvf * s.env_octaves), s.q, 0.0,
                         rate);
    } else {
      y = partials_svf_low(state.svf, run.svf, input);
    }
    voice.amp_level = tva * s.gain;
    const double dry = voice.amp_level * y;
    if constexpr (kChorus) {
      const auto [cl, cr] = chorus_tick_at(state.chorus, dry, chorus_delay);
      return {cl * s.chorus_mix + dry * dry_share, cr * s.chorus_mix + dry * dry_share};
    } else {
      return {dry, dry};
    }
  };
  const auto emit = [&](double left, double right, float& sample) {
    // Tested before the clamp and on both sides, though only the left is written; a frame adds one
    // at most.
    if (std::abs(left) > 1.0 || std::abs(right) > 1.0) voice.clip_count += 1;
    sample = static_cast<float>(std::clamp(left, -1.0, 1.0));
  };

  PartialsScratch& scratch = state.scratch;
  // The scratch arrays hold one chunk, so longer outputs are taken in pieces and the last may be
  // shorter. All memory lives in the state, so the boundaries do not show in the sound.
  for (std::size_t begin = 0; begin < out.size(); begin += kPartialsChunk) {
    const std::size_t m = std::min(kPartialsChunk, out.size() - begin);
    if constexpr (kChorus) {
      chorus_delays(state.chorus, s.chorus_rate, s.chorus_depth, rate, exact,
                    std::span<double>(scratch.chorus_delay.data(), m));
    }
    if constexpr (kReverb) {
      // The reverb goes comb by comb and needs the chunk's whole input first; the samples before
      // it wait in scratch until the wet ones are added.
      for (std::size_t i = 0; i < m; ++i) {
        const auto [left, right] = voice_sample(scratch.chorus_delay[i]);
        scratch.left[i] = left;
        scratch.right[i] = right;
        scratch.in[i] = (left + right) * 0.5;
      }
      partials_reverb_run(state.reverb, std::span<const double>(scratch.in.data(), m), s.reverb_time,
                          std::span<double>(scratch.wet_left.data(), m),
                          std::span<double>(scratch.wet_right.data(), m));
      for (std::size_t i = 0; i < m; ++i) {
        emit(scratch.left[i] + scratch.wet_left[i] * s.reverb_level,
             scratch.right[i] + scratch.wet_right[i] * s.reverb_level, out[begin + i]);
      }
    } else {
      for (std::size_t i = 0; i < m; ++i) {
        // Without the chorus the delay passed here is whatever scratch holds, and voice_sample
        // does not use it.
        const auto [left, right] = voice_sample(scratch.chorus_delay[i]);
        emit(left, right, out[begin + i]);
      }
    }
  }
  const std::uint64_t frames = out.size();
  // The loops that leave out an envelope still move it on by the frames rendered, so a depth
  // turned up during a note finds it where it would have been.
  if constexpr (!kModulated) partials_envelope_skip(state.pitch_env, frames);
  if constexpr (!kSweep) partials_envelope_skip(voice.mod_env, frames);
}

using PartialsLoop = void (*)(const PartialsRun&, GenericVoice&, PartialsState&, std::span<float>);

// Undoes the index built in partials_voice_render: the rotation above the low four bits, then
// modulation 8, sweep 4, chorus 2 and reverb 1. Both must change together.
template <std::size_t kIndex>
constexpr PartialsLoop partials_loop_at() {
  return partials_loop<kIndex / 16, (kIndex & 8) != 0, (kIndex & 4) != 0, (kIndex & 2) != 0,
                       (kIndex & 1) != 0>;
}

template <std::size_t... kIndex>
constexpr std::array<PartialsLoop, sizeof...(kIndex)> partials_loops_of(
    std::index_sequence<kIndex...>) {
  return {partials_loop_at<kIndex>()...};
}

// Three rotations times sixteen combinations of the four switches.
constexpr auto kPartialsLoops = partials_loops_of(std::make_index_sequence<48>());

std::size_t partials_voice_render(const DesignRender& render, GenericVoice& voice,
                                  std::span<float> out, std::span<float> /*right*/) {
  PartialsState* state = voice.model_state.as<PartialsState>();
  const PartialsVoiceBinding* binding = render.binding.model_voice_as<PartialsVoiceBinding>();
  // Unlike a silent call, this leaves the sample counter where it was.
  if (state == nullptr || binding == nullptr) {
    std::fill(out.begin(), out.end(), 0.0F);
    return out.size();
  }
  const double rate = voice.rate;
  // Worked out once per call, so a control that moves takes effect at the next call and not within
  // one.
  const PartialsSettings s = partials_settings(*binding, render.values, render.character, rate);
  if (s.silent) {
    std::fill(out.begin(), out.end(), 0.0F);
    voice.sample_counter += out.size();
    return out.size();
  }
  for (std::size_t k = 0; k < state->partials.size(); ++k) {
    // The loop takes its waves from the template and its width from the settings; these fields
    // repeat that choice in the partials' own state.
    state->partials[k].waveform = (s.wave_rotation + k) % 3;
    state->partials[k].width = s.width;
  }
  // Note 45 sounds at reference_hz before tuning and octave: with a reference of 110, note 69
  // gives 110 x 2^2 = 440.
  voice.target_hz = s.reference_hz * std::exp2((voice.note - 45.0) / 12.0) * s.cents_factor *
                    s.octave_factor;
  // Tracking turns around note 60: at full tracking note 72 doubles the cutoff, at half it
  // multiplies it by about 1.41.
  PartialsRun run{s, rate, s.cutoff_hz * std::exp2((voice.note - 60.0) * s.key_track / 12.0),
                  s.upper_gain, s.lower_gain, PartialsSvfCoefficients{}};
  // The choice yields the gain itself, which is then cleared: note 59 loses the upper tone, note
  // 60 the lower.
  if (s.split) (voice.note < kPartialsSplitNote ? run.upper_gain : run.lower_gain) = 0.0;
  const bool sweep = s.env_octaves != 0.0;
  if (!sweep) run.svf = partials_svf_design(run.cutoff_hz, s.q, rate);
  const bool modulated = s.vibrato_cents != 0.0 || s.pitch_env_cents != 0.0;
  // Rotation 2 with the sweep and the reverb gives 2 x 16 + 4 + 1 = 37; the largest index is 47,
  // the table's last.
  const std::size_t index = static_cast<std::size_t>(s.wave_rotation) * 16 + (modulated ? 8 : 0) +
                            (sweep ? 4 : 0) + (s.chorus ? 2 : 0) + (s.reverb ? 1 : 0);
  kPartialsLoops[index](run, voice, *state, out);
  return out.size();
}

std::shared_ptr<const ModelVoiceBinding> partials_bind(const EngineDesign& design,
                                                       const TrimmedSlots& values) {
  return std::make_shared<const PartialsVoiceBinding>(design, values);
}

std::unique_ptr<ModelVoiceState> partials_state_new(const GenericVoiceBinding& /*binding*/,
                                                    double rate) {
  return std::make_unique<PartialsState>(rate);
}

}  // namespace

// Looks names up once per design, so a render call works with slots and taper codes. The five
// knobs with tapers are held apart from the list of plain controls.
PartialsVoiceBinding::PartialsVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel),
      oscillator(has_feature(design, "oscillator")),
      chorus(has_feature(design, "chorus")),
      reverb(has_feature(design, "reverb")),
      width{values.slot("width"), taper_code_of(design.tapers, "width")},
      cutoff{values.slot("cutoff"), taper_code_of(design.tapers, "cutoff")},
      resonance{values.slot("resonance"), taper_code_of(design.tapers, "resonance")},
      env_mod{values.slot("env_mod"), taper_code_of(design.tapers, "env_mod")},
      volume{values.slot("volume"), taper_code_of(design.tapers, "volume")} {
  // A name the design lacks leaves its slot empty, which partials_settings records as not present.
  for (std::size_t k = 0; k < kPartialsControls; ++k) slots[k] = values.slot(kPartialsNames[k]);
}

PartialsSettings partials_settings(const PartialsVoiceBinding& binding, const TrimmedSlots& values,
                                   const CircuitCharacter& character, double rate) {
  PartialsReadings r;
  for (std::size_t k = 0; k < kPartialsControls; ++k) {
    r.present[k] = binding.slots[k].has_value();
    r.value[k] = values.value(binding.slots[k]);
  }
  r.oscillator = binding.oscillator;
  r.chorus = binding.chorus;
  r.reverb = binding.reverb;
  // These five go through their taper and the character's trim before use, and the cutoff is then
  // turned into hertz.
  r.width = scaled_knob(binding.width, values, character, "width");
  r.cutoff_hz = knob_cutoff_hz(scaled_knob(binding.cutoff, values, character, "cutoff"));
  r.resonance = scaled_knob(binding.resonance, values, character, "resonance");
  r.env_mod = scaled_knob(binding.env_mod, values, character, "env_mod");
  r.volume = scaled_knob(binding.volume, values, character, "volume");
  return partials_settings_of(r, character, rate);
}

PartialsSettings partials_settings(const EngineDesign& design, const ControlValues& overrides,
                                   const CircuitCharacter& character, double rate) {
  const ControlValues values = effective_values(design, overrides);
  const ReaderDesign reader = reader_view(design);
  const KnobCalibration calibration = character_calibration(character);
  // Both forms must fill the same fields; a reading added to one alone would stay at its default
  // in the other.
  PartialsReadings r;
  for (std::size_t k = 0; k < kPartialsControls; ++k) {
    r.present[k] = reader.has_control(kPartialsNames[k]);
    r.value[k] = control_value(design.controls, kPartialsNames[k], values);
  }
  r.oscillator = has_feature(design, "oscillator");
  r.chorus = has_feature(design, "chorus");
  r.reverb = has_feature(design, "reverb");
  const auto knob = [&](std::string_view name) {
    return read_scaled_control(reader, values, &calibration, name);
  };
  r.width = knob("width");
  r.cutoff_hz = cutoff_setting(design, &calibration, values);
  r.resonance = knob("resonance");
  r.env_mod = knob("env_mod");
  r.volume = knob("volume");
  return partials_settings_of(r, character, rate);
}

void partials_reverb_run(Reverb& reverb, std::span<const double> x, double decay,
                         std::span<double> left, std::span<double> right) {
  // An empty run has no first sample to hand to the tick below. Otherwise left and right must each
  // have room for x.size() samples.
  if (x.empty()) return;
  // The first sample through the shared tick, which also brings the comb
  // feedbacks up to the decay for the rest of the run.
  std::tie(left[0], right[0]) = reverb_tick(reverb, x[0], decay);
  const std::size_t rest = x.size() - 1;
  partials_reverb_channel(reverb.left, x.subspan(1), left.subspan(1, rest));
  partials_reverb_channel(reverb.right, x.subspan(1), right.subspan(1, rest));
}

// Sets the stage and the decay alone, the rest keeping the envelope's defaults. The time goes in
// as samples: 0.25 s at 48000 Hz is 12000.
VoiceEnvelope partials_pitch_envelope(double seconds, double rate) {
  VoiceEnvelope envelope;
  envelope.stage = kStageAttack;
  envelope.decay = tenth_time_constant(seconds * rate);
  return envelope;
}

PartialsState::PartialsState(double rate)
    : reverb(reverb_new(rate)), chorus(chorus_line_new(rate)) {}

// Clears the delay lines so that no tail of the former note leaks into the new one. The phases
// return to 0 and the noise to its seed, so each note begins with the same burst. Of the voice
// itself only the rate is read.
void PartialsState::start(GenericVoice& voice, const ModelVoiceStart& start) {
  const PartialsVoiceBinding* binding = start.binding.model_voice_as<PartialsVoiceBinding>();
  const double seconds =
      binding != nullptr ? start.values.value(binding->slot(PartialsControl::PitchEnvTime)) : 0.0;
  pitch_env = partials_pitch_envelope(seconds, voice.rate);
  reverb_channel_reset(reverb.left);
  reverb_channel_reset(reverb.right);
  std::fill(chorus.buffer.begin(), chorus.buffer.end(), 0.0F);
  chorus.position = 0;
  chorus.phase = 0.0;
  svf = VoiceSvf{};
  partials.fill(OscState{});
  burst_level = 1.0;
  burst_memory = 0.0;
  burst_seed = kBurstSeed;
}

VoiceModelEntry partials_voice_model() {
  return VoiceModelEntry{partials_voice_render, partials_bind, partials_state_new};
}

}  // namespace engine
