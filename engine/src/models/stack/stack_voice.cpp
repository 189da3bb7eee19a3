/*
 * Plays one voice: two oscillators, a saw stack and noise are mixed, filtered by a four-stage
 * ladder on each side, and scaled by envelope, velocity and LFOs. `stack_voice_init` sets the
 * voice up, `stack_voice_call` works out what voices at one rate share for a block, and
 * `stack_voice_render` adds the voice to whatever the buffers already hold. One random state per
 * voice serves phases, drift, LFOs and noise, so adding, dropping or moving a draw changes all
 * that follow. Release just moves the envelopes on; rendering does not end a voice.
 */
#include "engine/src/models/stack/stack_voice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/model_shaping.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/exact_formulas.h"

namespace engine {
namespace {

constexpr double kStackTwoPi = 2.0 * std::numbers::pi;
// Counted in samples, about 0.19 s at 44,100, so a higher rate picks new drift targets more often.
constexpr std::uint64_t kStackDriftPeriod = 8192;
// The ladder's tuning is worked out again once the cutoff has moved this
// part of itself: a settling envelope moves it a little every sample for
// seconds, and 6e-10 of the cutoff keeps the render far inside its allowed
// error.
constexpr double kStackCutoffHeld = 6e-10;
// Beats in one LFO cycle, longest first, so a higher rate setting gives a faster LFO in sync too.
constexpr std::array<double, 6> kStackSyncBeats{4.0, 2.0, 1.0, 0.5, 0.25, 0.125};

double stack_draw(std::uint32_t& rng) {
  rng = lcg_next(rng);
  return lcg_unit(rng);
}
double stack_draw_signed(std::uint32_t& rng) { return 2.0 * stack_draw(rng) - 1.0; }

// A time in seconds scaled to samples: 0 unless finite and above 0.
double stack_samples(double seconds, double scale, double rate) {
  const double t = seconds * scale * rate;
  return std::isfinite(t) && t > 0.0 ? t : 0.0;
}

// An exponential with this constant covers nine tenths of its way in the given time: 1 s at 44,100
// gives about 19,152 samples.
double stack_time_constant(double seconds, double scale, double rate) {
  return stack_samples(seconds, scale, rate) / std::numbers::ln10;
}

double stack_sustain(double s) { return std::isfinite(s) ? clamp_to(s, 0.0, 1.0) : 0.0; }

// The attack is a whole count of samples, while decay and release are time constants. The render
// refreshes sustain and release on each call, but attack and decay keep the values set here at the
// note's start.
VoiceEnvelope stack_envelope(const StackEnvelopeTimes& times, double scale, double rate) {
  VoiceEnvelope e;
  e.attack = common::saturating_u64(round_half_away(stack_samples(times.attack, scale, rate)));
  e.decay = stack_time_constant(times.decay, scale, rate);
  e.release = stack_time_constant(times.release, scale, rate);
  e.sustain = stack_sustain(times.sustain);
  e.stage = kStageAttack;
  return e;
}

double stack_lfo_rate(const StackLfo& lfo, double tempo) {
  if (!lfo.sync) return lfo.rate;
  // Places 0.05 to 50 Hz on a log scale from 0 to 1. A rate of 1 Hz lands at 0.434, times 5 is
  // 2.17, so entry 2, one beat a cycle, which is 2 Hz at a tempo of 120.
  const double position = clamp_to(std::log(std::fmax(lfo.rate, 0.05) / 0.05) / std::log(1000.0), 0.0, 1.0);
  const std::size_t i = read_position(5.0 * position, 0, 5);
  return tempo / 60.0 / kStackSyncBeats[i];
}

FAST_MATH_INLINE double stack_lfo_tick(const StackLfo& lfo, double step, double& phase, double& prev, double& held,
                      std::uint32_t& rng) {
  phase += step;
  if (phase >= 1.0) {
    // A single subtraction is enough while the step is at most 1, that is, while the LFO is no
    // faster than the sample rate.
    phase -= 1.0;
    prev = held;
    // Drawn at each wrap whatever the wave, so changing between waves does not shift the voice's
    // random sequence.
    held = stack_draw_signed(rng);
  }
  switch (lfo.wave) {
    case 0: return 1.0 - 4.0 * std::abs(phase - 0.5);
    case 1: return 2.0 * phase - 1.0;
    case 2: return phase < 0.5 ? 1.0 : -1.0;
    case 3: return held;
    // Eases from the previous value to the held one with zero slope at both ends; at phase 0.5 the
    // weight is 0.25 * 2 = 0.5, halfway.
    default: return prev + (held - prev) * phase * phase * (3.0 - 2.0 * phase);
  }
}

double stack_tremolo(double amp, double l) {
  const double sign = amp > 0.0 ? 1.0 : (amp < 0.0 ? -1.0 : 0.0);
  // The gain peaks at 1 and dips to 1 - |amp|: for 0.5 it runs from 1 down to 0.5. A negative
  // amount turns the LFO over, so the dip falls where the peak was.
  return 1.0 - 0.5 * std::abs(amp) * (1.0 - sign * l);
}

struct StackLadderOut {
  double y1, y2, y3, y4;
};

FAST_MATH_INLINE StackLadderOut stack_ladder(std::array<double, 4>& s, double in, double k, double g, double G, bool exact) {
  const double G2 = G * G;
  // `S` is the part of this sample's last output that comes from the stored states; the rest is
  // G^4 times the ladder's input. Knowing both lets the next line solve the feedback loop within
  // the sample, with no one-sample delay to pull the resonance off pitch. The tanh then bounds the
  // solved input.
  const double S = (G2 * G * s[0] + G2 * s[1] + G * s[2] + s[3]) / (1.0 + g);
  const double u = voice_tanh((in - k * S) / (1.0 + k * G2 * G2), exact);
  std::array<double, 4> y{};
  double x = u;
  for (std::size_t i = 0; i < 4; ++i) {
    const double v = (x - s[i]) * G;
    y[i] = s[i] + v;
    // The trapezoidal update: the state moves by twice `v`, and `G` must come from the same `g`
    // for the solved loop above to hold.
    s[i] = y[i] + v;
    x = y[i];
  }
  return {y[0], y[1], y[2], y[3]};
}

// With H as one stage, the high-pass weights are those of (1 - H)^2 and (1 - H)^4, and the
// band-pass forms are H(1 - H) and its square. At the cutoff H(1 - H) has size 1/2, so the factors
// 2 and 4 bring the peak to 1 relative to the ladder's input. `lp_gain` applies to the low-pass
// alone, where feedback thins the bass.
FAST_MATH_INLINE double stack_filter_out(const StackSettings& s, const StackLadderOut& y, double in, double lp_gain) {
  switch (s.vcf_type) {
    case 0: return (s.vcf_slope ? y.y4 : y.y2) * lp_gain;
    case 1: return s.vcf_slope ? in - 4.0 * y.y1 + 6.0 * y.y2 - 4.0 * y.y3 + y.y4 : in - 2.0 * y.y1 + y.y2;
    default: return s.vcf_slope ? 4.0 * (y.y2 - 2.0 * y.y3 + y.y4) : 2.0 * (y.y1 - y.y2);
  }
}

}  // namespace

double stack_lfo_fade(const StackLfo& lfo, double n, double rate) {
  // Written so that a NaN fade also means full depth at once, and 0 never reaches the division. A
  // 2 s fade at 44,100 stands at 0.25 after 22,050 samples.
  if (!(lfo.fade > 0.0)) return 1.0;
  return std::fmin(n / (lfo.fade * rate), 1.0);
}

std::uint32_t stack_voice_seed(double note, std::uint64_t serial) {
  const double r = round_half_away(note);
  // Converting a double outside the range of the integer is undefined in C++, so NaN and negatives
  // become 0 and large values the maximum.
  const std::uint32_t n = std::isnan(r) || r <= 0.0 ? 0u
                          : r >= 4294967295.0     ? 4294967295u
                                                  : static_cast<std::uint32_t>(r);
  const auto low = static_cast<std::uint32_t>(serial & 0xFFFFFFFFu);
  // The same note and serial give the same voice again. The multipliers are odd, so for one note,
  // serials that differ in their low 32 bits give different seeds.
  return (n * 0x9E3779B1u) ^ (low * 40503u) ^ 0x2545F491u;
}

StackVoice stack_voice_init(double note, double pitch, double sample_rate, const StackSettings& s,
                            double cents_offset, std::uint64_t serial, double velocity) {
  StackVoice v;
  v.note = note;
  v.serial = serial;
  v.cents_offset = cents_offset;
  v.velocity = velocity;
  v.sample_rate = sample_rate;
  v.rng = stack_voice_seed(note, serial);
  // All three stacks get their phases even if the patch uses none of them, which keeps the draws
  // below at the same place in the sequence.
  for (SupersawPhases* phases : {&v.osc1_stack, &v.osc2_stack, &v.main_stack}) {
    for (double& p : *phases) p = stack_draw(v.rng);
  }
  // Reset skips this draw, so the values after it move up by one: oscillator 2 then starts at the
  // phase oscillator 1 would have had.
  v.osc1_phase = s.osc1_phase ? 0.0 : stack_draw(v.rng);
  v.osc2_phase = stack_draw(v.rng);
  v.drift_target = stack_draw_signed(v.rng);
  v.lfo_held[0] = stack_draw_signed(v.rng);
  v.lfo_held[1] = stack_draw_signed(v.rng);
  // With full key tracking, note 72 halves the filter envelope's attack, decay and release and
  // note 48 doubles them. The amplitude envelope below takes a factor of 1.
  v.key_time_factor = std::exp2(-(note - 60.0) * s.feg_key / 12.0);
  v.filter_env = stack_envelope(s.feg, v.key_time_factor, sample_rate);
  v.amp_env = stack_envelope(s.aeg, 1.0, sample_rate);
  v.frequency = pitch;
  v.held = true;
  return v;
}

void stack_voice_release(StackVoice& voice) {
  voice.held = false;
  envelope_release(voice.filter_env);
  envelope_release(voice.amp_env);
}

namespace {

FAST_MATH_INLINE StackOscOut stack_osc_step(std::uint64_t wave, double& phase, SupersawPhases& stack_phases,
                                            double frequency, double width, const SupersawSetting& stack,
                                            double feedback, std::uint32_t& rng, double sample_rate) {
  const double step = frequency / sample_rate;
  // A negative or NaN frequency stops the phase, and the cap of half a cycle means one subtraction
  // is enough at the wrap.
  const double dt = step > 0.0 ? std::fmin(step, 0.5) : 0.0;
  const double t = phase;
  double out = 0.0;
  switch (wave) {
    case 0: out = polyblep_saw(t, dt); break;
    case 1: out = 1.0 - 4.0 * std::abs(t - 0.5); break;
    // The distance past the falling edge comes from the level's own
    // comparison: formed as (t + 1 - w) mod 1 it can round to just under 1
    // at t == w and put a sample at -2.
    case 2: out = polyblep_pulse(t, dt, clamp_to(width, 0.05, 0.95)); break;
    case 3: out = std::sin(kStackTwoPi * t); break;
    case 4: out = stack_draw_signed(rng); break;
    case 5: {
      const SupersawSample saws = supersaw_tick(stack_phases, stack, frequency, sample_rate);
      out = (saws.left + saws.right) * 0.5;
      break;
    }
    // The feedback is the voice's last filtered output, and it shifts the sine's phase by up to
    // about a third of a cycle.
    default: out = std::sin(kStackTwoPi * (t + 0.35 * feedback)); break;
  }
  // The phase runs for noise and the saw stack as well, so oscillator 2 can drive sync with any
  // wave.
  phase = t + dt;
  const bool wrapped = phase >= 1.0;
  if (wrapped) phase -= 1.0;
  return {wrapped, out};
}

}  // namespace

StackOscOut stack_osc_tick(std::uint64_t wave, double& phase, SupersawPhases& stack_phases, double frequency,
                           double width, const SupersawSetting& stack, double feedback, std::uint32_t& rng,
                           double sample_rate) {
  return stack_osc_step(wave, phase, stack_phases, frequency, width, stack, feedback, rng, sample_rate);
}

StackVoiceCall stack_voice_call(const StackSettings& s, double sample_rate) {
  StackVoiceCall c;
  c.rate = sample_rate;
  c.lfo_step[0] = stack_lfo_rate(s.lfo1, s.host_tempo) / sample_rate;
  c.lfo_step[1] = stack_lfo_rate(s.lfo2, s.host_tempo) / sample_rate;
  // Four equal poles start to oscillate by themselves at a feedback of 4, so full resonance stops
  // just short of that.
  c.k = 3.9 * s.vcf_res;
  c.lp_gain = 1.0 + 0.5 * c.k;
  // Keeps the tangent in the ladder's tuning finite and positive; at the ceiling it is about 6.3.
  c.cutoff_ceiling = 0.45 * sample_rate;
  // Scales a mix whose levels add up to more than 1 and leaves a quieter one alone: three sources
  // at full get 1/3 each. The feedback is added after this and is not counted.
  c.mix_norm = 1.0 / std::fmax(s.mix_osc1 + s.mix_osc2 + s.saw_mix + s.mix_noise, 1.0);
  c.cutoff_offset = 2.0 * s.ribbon + (s.beam_dest == 1 ? 3.0 * s.beam : 0.0);
  c.vibrato_depth = s.beam_dest == 2 ? s.beam : 0.0;
  c.osc2_ratio = std::exp2(s.osc2.fine / 1200.0 + s.osc2.coarse / 12.0);
  c.osc_stack = supersaw_setting(s.saw_detune, s.saw_mix, 0.0);
  c.main_stack = supersaw_setting(s.saw_detune, s.saw_mix, s.saw_spread);
  return c;
}

void stack_voice_render(StackVoice& v, const StackSettings& s, const StackVoiceCall& shared, double key_hz,
                        std::span<float> left, std::span<float> right) {
  // A voice started at another rate than the call's plays at its own.
  const StackVoiceCall own = v.sample_rate == shared.rate ? StackVoiceCall{} : stack_voice_call(s, v.sample_rate);
  const StackVoiceCall& c = v.sample_rate == shared.rate ? shared : own;
  const double rate = v.sample_rate;
  // The bend is read once a call, so a sounding voice follows it in steps of one block.
  const double target = key_hz * std::exp2((stack_bend_cents(s) + v.cents_offset) / 1200.0);
  v.filter_env.sustain = stack_sustain(s.feg.sustain);
  v.filter_env.release = stack_time_constant(s.feg.release, v.key_time_factor, rate);
  v.amp_env.sustain = stack_sustain(s.aeg.sustain);
  v.amp_env.release = stack_time_constant(s.aeg.release, 1.0, rate);
  const std::size_t frames = left.size();
  if (frames == 0) return;
  // Velocity 0.4 with an amount of 0.5 gives 1 - 0.5 * 0.6 = 0.7. A negative amount gives 1.3, so
  // soft notes open the filter further.
  const double feg_scale = 1.0 - s.feg_vel * (1.0 - v.velocity);
  const double amp_scale = 1.0 - s.aeg_vel * (1.0 - v.velocity);
  // In octaves from note 60: note 72 with the keyboard one octave up and full tracking gives 2.
  const double key_octaves = (v.note + (s.kb_octave - 2.0) * 12.0 - 60.0) * s.vcf_key / 12.0;
  const bool wobble = s.wobble_cents > 0.0;
  const bool bleed = s.vca_bleed > 0.0;
  const bool dropout = s.dropout_length > 0.0;
  const double osc1_tune = s.osc1.fine;
  const double osc1_coarse = s.osc1.coarse / 12.0;
  const bool exact = exact_formulas();
  // The ladder's tuning, kept while the cutoff moves less than its held
  // part of itself.
  const double cutoff_held = exact ? 0.0 : kStackCutoffHeld;
  // NaN makes the first frame's comparison fail, so the tuning is worked out before it is used.
  double held_cutoff = std::numeric_limits<double>::quiet_NaN();
  double g = 0.0;
  double G = 0.0;
  // Each power of two is worked out again only when its exponent moves, as
  // none does in a patch without vibrato, drift or a moving filter; the
  // main saws' steps likewise when the pitch moves.
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double pitch_exponent = kNone;
  double pitch_power = 0.0;
  double osc1_exponent = kNone;
  double osc1_power = 0.0;
  double cutoff_exponent = kNone;
  double cutoff_power = 0.0;
  double saws_frequency = kNone;
  SupersawSteps saw_steps{};
  const double usable_rate = usable_sample_rate(rate);
  // The envelopes settled on their sustains hold them for the call.
  const bool filter_settled = envelope_settled(v.filter_env);
  const bool amp_settled = envelope_settled(v.amp_env);
  const double filter_held = v.filter_env.sustain;
  const double amp_held = v.amp_env.sustain;
  // The feedback's tanh is read within the call only by the feedback path
  // and the feedback sine; otherwise it is worked out from the last frame.
  const bool feedback_read = !(s.mix_feedback == 0.0) || s.osc1.wave >= 6 || s.osc2.wave >= 6;
  for (std::size_t i = 0; i < frames; ++i) {
    v.sample_count += 1;
    const std::uint64_t count = v.sample_count;
    const double n = static_cast<double>(count);
    if (v.gliding) {
      v.frequency += v.glide_step;
      // Tested by the direction of the step, so a glide that overshoots lands exactly on the
      // target, and one whose target has been bent behind it ends at once.
      if ((v.glide_step >= 0.0 && v.frequency >= target) || (v.glide_step < 0.0 && v.frequency <= target)) {
        v.frequency = target;
        v.gliding = false;
      }
    } else {
      v.frequency = target;
    }
    const double raw1 = stack_lfo_tick(s.lfo1, c.lfo_step[0], v.lfo_phase[0], v.lfo_prev[0], v.lfo_held[0], v.rng);
    const double raw2 = stack_lfo_tick(s.lfo2, c.lfo_step[1], v.lfo_phase[1], v.lfo_prev[1], v.lfo_held[1], v.rng);
    if (count % kStackDriftPeriod == 0) v.drift_target = stack_draw_signed(v.rng);
    // Moves 1/5000 of the way each sample, which turns the jumps of the target into a slow wander.
    v.drift += (v.drift_target - v.drift) * 0.0002;
    const double l1 = raw1 * stack_lfo_fade(s.lfo1, n, rate);
    const double l2 = raw2 * stack_lfo_fade(s.lfo2, n, rate);
    const double wobble_cents = wobble ? std::sin(n * kStackTwoPi * s.wobble_hz / rate) * s.wobble_cents : 0.0;
    // In octaves: an LFO pitch amount of 1 swings 2 semitones either way, and a full beam set to
    // vibrato adds 1 semitone of LFO 1.
    const double pitch_x =
        (c.vibrato_depth * l1 + 2.0 * (s.lfo1.pitch * l1 + s.lfo2.pitch * l2)) / 12.0 + (wobble_cents + s.cents) / 1200.0;
    // Tested as not equal, so a NaN on either side counts as moved and the starting value forces
    // the first calculation.
    if (!(pitch_x == pitch_exponent)) {
      pitch_exponent = pitch_x;
      pitch_power = std::exp2(pitch_x);
    }
    const double f = v.frequency * pitch_power;
    // Oscillator 2 must run first, because sync needs its wrap and ring and FM need its sample of
    // this same frame.
    const StackOscOut o2 = stack_osc_step(s.osc2.wave, v.osc2_phase, v.osc2_stack, f * c.osc2_ratio,
                                          clamp_to(s.osc2.pwm * 0.45 * l1 + s.osc2.pw, 0.05, 0.95), c.osc_stack,
                                          v.feedback, v.rng, rate);
    const double osc1_x = (v.drift * s.osc1_drift * 15.0 + osc1_tune) / 1200.0 + osc1_coarse;
    if (!(osc1_x == osc1_exponent)) {
      osc1_exponent = osc1_x;
      osc1_power = std::exp2(osc1_x);
    }
    double f1 = f * osc1_power;
    if (s.osc2_mod == 1) {
      // Sync raises oscillator 1 by up to two octaves, doubling it at 0.5, and restarts its cycle
      // whenever oscillator 2 wraps.
      f1 *= std::exp2(2.0 * s.osc2_modamt);
      if (o2.wrapped) v.osc1_phase = 0.0;
    } else if (s.osc2_mod == 3) {
      // FM works on the exponent, so oscillator 2 moves the pitch by equal intervals up and down,
      // two octaves at most for a wave within 1.
      f1 *= std::exp2(2.0 * s.osc2_modamt * o2.sample);
    }
    double s1 = stack_osc_step(s.osc1.wave, v.osc1_phase, v.osc1_stack, f1,
                               clamp_to(s.osc1.pwm * 0.45 * l1 + s.osc1.pw, 0.05, 0.95), c.osc_stack, v.feedback,
                               v.rng, rate)
                    .sample;
    // Fades from the plain oscillator to the product of the two; at 1 just the product is left.
    if (s.osc2_mod == 2) s1 = (1.0 - s.osc2_modamt) * s1 + s1 * o2.sample * s.osc2_modamt;
    SupersawSample saws;
    if (s.saw_mix > 0.0) {
      if (!(f == saws_frequency)) {
        saws_frequency = f;
        saw_steps = supersaw_steps(c.main_stack, f, usable_rate);
      }
      saws = supersaw_tick(v.main_stack, c.main_stack, saw_steps);
    }
    // Drawn even with the noise level at 0, so turning noise up or down leaves the voice's other
    // random values alone.
    const double w = stack_draw_signed(v.rng);
    double noise = w;
    if (s.mix_color) {
      // Three leaky sums with slow, middle and fast decay, plus a little of the white noise, add
      // up to a spectrum that falls roughly as pink noise does.
      v.pink[0] = 0.99765 * v.pink[0] + 0.099046 * w;
      v.pink[1] = 0.963 * v.pink[1] + 0.2965164 * w;
      v.pink[2] = 0.57 * v.pink[2] + 1.0526913 * w;
      noise = (v.pink[0] + v.pink[1] + v.pink[2] + 0.1848 * w) * 0.3;
    }
    const double fenv = filter_settled ? filter_held : envelope_tick(v.filter_env);
    // Uses the previous frame's output, since this frame's is not known until the filters have
    // run. Both sides receive the same mono feedback.
    const double fb = v.feedback * s.mix_feedback * 1.2;
    const double mixed = s1 * s.mix_osc1 + o2.sample * s.mix_osc2 + noise * s.mix_noise;
    const double in_left = (saws.left * s.saw_mix + mixed) * c.mix_norm + fb;
    const double in_right = (saws.right * s.saw_mix + mixed) * c.mix_norm + fb;
    // The floor first, then the ceiling: below 44.45 Hz the ceiling wins
    // and the filter still sees a cutoff under the Nyquist frequency.
    const double cutoff_x = (s.lfo1.filter * l1 + s.lfo2.filter * l2) * s.vcf_lfo * 3.0 +
                            fenv * s.vcf_env * 5.0 * feg_scale + key_octaves + c.cutoff_offset;
    if (!(cutoff_x == cutoff_exponent)) {
      cutoff_exponent = cutoff_x;
      cutoff_power = std::exp2(cutoff_x);
    }
    const double cutoff = std::fmin(std::fmax(s.vcf_cut * cutoff_power, 20.0), c.cutoff_ceiling);
    // With exact formulas the held part is 0, so any change at all brings a new tuning.
    if (!(std::abs(cutoff - held_cutoff) <= held_cutoff * cutoff_held)) {
      held_cutoff = cutoff;
      g = std::tan(std::numbers::pi * cutoff / rate);
      G = g / (1.0 + g);
    }
    const StackLadderOut yl = stack_ladder(v.ladder_left, in_left, c.k, g, G, exact);
    const StackLadderOut yr = stack_ladder(v.ladder_right, in_right, c.k, g, G, exact);
    const double out_left = stack_filter_out(s, yl, in_left, c.lp_gain);
    const double out_right = stack_filter_out(s, yr, in_right, c.lp_gain);
    // Taken before the gain, so the feedback keeps its strength while the amplitude envelope
    // falls.
    if (feedback_read || i + 1 == frames) v.feedback = voice_tanh((out_left + out_right) * 0.5, exact);
    v.amp_level = (amp_settled ? amp_held : envelope_tick(v.amp_env)) * s.aeg_level;
    const double gain =
        amp_scale * v.amp_level * stack_tremolo(s.lfo1.amp, l1) * stack_tremolo(s.lfo2.amp, l2) * 0.45;
    double L = out_left * gain;
    double R = out_right * gain;
    if (bleed) {
      // The bleed goes round the envelope, velocity and tremolo, so it stays audible in a released
      // voice for as long as that voice is rendered; only the envelope's level control scales it.
      L += out_left * s.vca_bleed * s.aeg_level * 0.45;
      R += out_right * s.vca_bleed * s.aeg_level * 0.45;
    }
    // Time runs from the voice's own start: a period of 2 s and a length of 0.01 s mute 0 to 0.01
    // s, then 2 to 2.01 s. A period of 0 makes `fmod` return NaN, the comparison fails and nothing
    // is muted.
    if (dropout && s.dropout_length > std::fmod(n / rate, s.dropout_period)) {
      L = 0.0;
      R = 0.0;
    }
    // The loudest sample of either side over the voice's life so far, taken after the dropout; the
    // render raises it and does not reset it.
    if (std::abs(L) > v.peak) v.peak = std::abs(L);
    if (std::abs(R) > v.peak) v.peak = std::abs(R);
    left[i] += static_cast<float>(L);
    right[i] += static_cast<float>(R);
  }
  // A settled envelope was not ticked in the loop, so it is moved on here by the whole block to
  // keep its position in step.
  if (filter_settled) envelope_advance(v.filter_env, frames);
  if (amp_settled) envelope_advance(v.amp_env, frames);
}

}  // namespace engine
