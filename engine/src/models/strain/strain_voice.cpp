/*
 * Renders a voice sample by sample, adding it into a left and a right sum. strain_voice_call first
 * works out what stays constant for given settings and rate, and several voices can share the
 * result; what moves from sample to sample lives in the voice. Within a sample, glide, envelopes
 * and LFOs step first, then come the pitches, the two cross-modulating oscillators, the sub and
 * noise, the filters, and last the amplifier and pan. The call record points at its settings, so
 * these must outlive it.
 */
#include "engine/src/models/strain/strain_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/src/dsp/model_shaping.h"
#include "engine/src/dsp/oscillators.h"

// The helpers of the per-sample loop, inlined into it.
#define STRAIN_HOT [[gnu::always_inline]] inline

namespace engine {
namespace {

// log2(1000): the cutoff scale's span in octaves, 20 Hz to 20 kHz.
constexpr double kStrainCutoffOctaves = 9.965784284662087;
constexpr double kStrainPi = std::numbers::pi;
constexpr std::array<std::uint32_t, 3> kStrainLfoSeedMix{0x9E3779B9u, 0x7F4A7C15u, 0x2545F491u};

// Attack is a straight ramp, while decay and release shrink the remaining distance to a tenth in
// their set time: a decay of 0.1 s at 48 kHz takes 4800 samples. The lower limits keep a time of 0
// from dividing by zero. A full sustain slope takes 20.05 s as `time` nears 0 and 0.05 s at 1 or
// -1.
StrainEnvelopeCall strain_envelope_call(const StrainEnvSettings& env, double rate) {
  const double ln10 = std::numbers::ln10;
  StrainEnvelopeCall c;
  c.attack_step = 1.0 / (std::max(env.attack, 0.0005) * rate);
  c.decay_factor = std::exp(-ln10 / (std::max(env.decay, 0.001) * rate));
  c.sustain = env.sustain;
  c.time = env.time;
  c.slope_step = 1.0 / (((1.0 - std::min(std::abs(env.time), 1.0)) * 20.0 + 0.05) * rate);
  c.release_factor = std::exp(-ln10 / (std::max(env.release, 0.001) * rate));
  return c;
}

// The phase and the random values advance even when the LFO is unused, so one that is switched on
// in mid-note joins its running cycle.
STRAIN_HOT double strain_lfo_tick(StrainLfo& lfo, double step, std::uint64_t shape, bool used) {
  lfo.phase += step;
  if (lfo.phase >= 1.0) {
    // floor, not a plain minus 1, because the rate has no upper bound and a step may cover more
    // than one cycle.
    lfo.phase -= std::floor(lfo.phase);
    lfo.previous = lfo.current;
    lfo.seed = lcg_next(lfo.seed);
    lfo.current = lcg_signed(lfo.seed);
  }
  if (!used) return 0.0;
  switch (shape) {
    case 0: return std::sin(2.0 * kStrainPi * lfo.phase);
    case 1: return 1.0 - 4.0 * std::abs(lfo.phase - 0.5);
    case 2: return 1.0 - 2.0 * lfo.phase;
    case 3: return lfo.phase < 0.5 ? 1.0 : -1.0;
    case 4: return lfo.current;
    default: return lfo.previous + (lfo.current - lfo.previous) * lfo.phase;
  }
}

// exp2 is costly, so the increment is worked out again only when the note changes. Note 81 at 48
// kHz gives 880 / 48000, about 0.0183; the cap of 0.45 keeps the pitch below Nyquist. The rate is
// not part of the cache's key.
STRAIN_HOT double strain_step_for(double n, double rate, double& last_n, double& last_inc) {
  if (n != last_n) {
    last_n = n;
    last_inc = std::min(440.0 * std::exp2((n - 69.0) / 12.0) / rate, 0.45);
  }
  return last_inc;
}

// The morph between the selected wave, the saw and the pulse.
STRAIN_HOT double strain_oscillator(double q, double inc, double shape, double width, const StrainWave& wave) {
  const double p = wrap_phase(q);
  const double saw = polyblep_saw(p, inc);
  // A shape of exactly 0 is the saw alone: the pulse would be weighted 0.
  if (shape == 0.0) return saw;
  // Width 0 gives a square of duty 0.5 and width 0.5 a duty of 0.26; from 0.9375 up the lower
  // limit holds.
  if (shape > 0.0) {
    // The generator's narrowest pulse is 5 percent.
    const double pulse = polyblep_pulse(p, inc, std::clamp(0.5 - 0.48 * width, 0.05, 0.95));
    return shape * pulse + (1.0 - shape) * saw;
  }
  const double u = p * static_cast<double>(kStrainWavePoints);
  const double j = std::floor(u);
  const std::size_t at = static_cast<std::size_t>(j) % kStrainWavePoints;
  // The last point interpolates towards the first, which closes the cycle.
  const std::size_t next = (at + 1) % kStrainWavePoints;
  const double t = wave[at] + (static_cast<double>(wave[next]) - wave[at]) * (u - j);
  // The shape is negative here: -0.25 mixes 0.75 of the saw with 0.25 of the wave, and -1 is the
  // wave alone.
  return (1.0 + shape) * saw - shape * t;
}

// x runs evenly in octaves: 0 is 20 Hz, 0.5 about 632 Hz and 1 is 20 kHz, where it stops.
STRAIN_HOT double strain_cutoff_hz(double x, double max_cutoff) {
  const double hz = x > 1.0 ? 20000.0 : 20.0 * std::exp2(x * kStrainCutoffOctaves);
  // The lower bound first, then the upper: at rates so low that the two
  // cross, the upper wins and the filter stays below Nyquist.
  return std::min(std::max(hz, 5.0), max_cutoff);
}

// Squaring r leaves more of the travel to low resonance: 0 gives a Q of 0.5, 0.5 gives 2.875 and 1
// gives 10. The result is 1/Q, from 2 down to 0.1.
STRAIN_HOT double strain_damping(double r) {
  const double q = std::clamp(0.5 + 9.5 * r * r, 0.5, 10.0);
  return 1.0 / q;
}

// The tangent is skipped while both inputs are unchanged. It needs a cutoff below half the rate,
// which the 0.45 limit in strain_voice_call ensures.
STRAIN_HOT void strain_filter_coefficients(StrainFilterCache& cache, double cutoff, double damping, double rate) {
  if (cutoff == cache.cutoff && damping == cache.damping) return;
  cache.cutoff = cutoff;
  cache.damping = damping;
  const double g = std::tan(kStrainPi * cutoff / rate);
  cache.a1 = 1.0 / (1.0 + g * (g + damping));
  cache.a2 = g * cache.a1;
  cache.a3 = g * cache.a2;
}

// A state-variable filter whose two states are updated the same way in every mode, so a change of
// mode keeps them. The modes are 0 low-pass, 1 high-pass, 2 band-pass, and otherwise low plus
// high, a notch.
STRAIN_HOT double strain_svf(std::array<double, 2>& s, const StrainFilterCache& c, double x, std::uint64_t mode) {
  const double d = x - s[1];
  const double b = c.a1 * s[0] + c.a2 * d;
  const double l = s[1] + c.a2 * s[0] + c.a3 * d;
  s[0] = 2.0 * b - s[0];
  s[1] = 2.0 * l - s[1];
  switch (mode) {
    case 0: return l;
    case 1: return x - c.damping * b - l;
    case 2: return b;
    default: return l + (x - c.damping * b - l);
  }
}

}  // namespace

StrainVoice strain_new_voice(double note, std::uint64_t layer, std::uint64_t stamp) {
  StrainVoice v;
  v.note = note;
  v.layer = layer;
  v.current_pitch = note;
  v.target_pitch = note;
  v.gate = true;
  // The random sequences depend on the stamp's low 32 bits alone, so equal stamps repeat the same
  // LFO values and noise. The three mix constants set the voice's LFOs apart.
  const std::uint32_t b = static_cast<std::uint32_t>(stamp) * 0x9E3779B1u;
  for (std::size_t k = 0; k < v.lfo.size(); ++k) {
    v.lfo[k].seed = lcg_next(b ^ kStrainLfoSeedMix[k]);
    v.lfo[k].current = lcg_signed(v.lfo[k].seed);
  }
  v.noise_seed = b | 1u;
  return v;
}

void strain_release_voice(StrainVoice& voice) {
  voice.gate = false;
  for (StrainEnvelope* env : {&voice.env1, &voice.env2}) {
    // An idle envelope stays idle, so releasing a finished voice does not set it running again.
    if (env->stage != kStrainIdle) env->stage = kStrainRelease;
  }
}

StrainVoiceCall strain_voice_call(const StrainSettings& s, double rate) {
  StrainVoiceCall c;
  c.settings = &s;
  c.rate = rate;
  c.max_cutoff = 0.45 * rate;
  c.env1 = strain_envelope_call(s.env1, rate);
  c.env2 = strain_envelope_call(s.env2, rate);
  c.lfo_step = {s.lfo1_rate / rate, s.lfo2_rate / rate, s.lfo3_rate / rate};
  c.lfo_shape = {s.lfo1_shape, s.lfo2_shape, s.lfo3_shape};
  // Each flag lists the controls its LFO feeds. A new destination must be added here, or the LFO
  // reads as 0 while the others are off. LFO 3 is multiplied by its amount, so that one test is
  // enough.
  c.lfo_used = {s.lfo1_pitch1 != 0.0 || s.lfo1_pitch2 != 0.0 || s.lfo1_pw != 0.0 || s.lfo1_reso != 0.0 ||
                    s.mod1_amt != 0.0,
                s.lfo2_shape_amt != 0.0 || s.lfo2_fm != 0.0 || s.lfo2_cutoff1 != 0.0 || s.lfo2_cutoff2 != 0.0 ||
                    s.lfo2_pan != 0.0 || s.mod2_amt != 0.0,
                s.lfo3_amount != 0.0};
  // In semitones: a bend of 0.5 over a range of 2, tuning of 50 cents and a transpose of -12 give
  // 1 + 0.5 - 12 = -10.5.
  c.pitch_offset = s.bend * s.bend_range + s.tuning / 100.0 + s.transpose;
  const double detune = s.twin_mode ? s.twin_detune / 100.0 : 0.0;
  // The detune is split about the centre: 20 cents put the layers at -0.1 and +0.1 semitones.
  c.twin_offset = {detune * -0.5, detune * 0.5};
  c.twin_spread = s.twin_mode ? std::array<double, 2>{-s.twin_spread, s.twin_spread} : std::array<double, 2>{};
  c.pan_moves = s.lfo2_pan != 0.0;
  for (std::size_t layer = 0; layer < 2; ++layer) {
    const double p = std::clamp(s.pan + c.twin_spread[layer], -1.0, 1.0);
    // Equal-power pan: the squares of the two gains sum to 1, and the centre gives about 0.707 on
    // both sides. These fixed gains serve while LFO 2 leaves the pan alone.
    const double angle = (p + 1.0) * kStrainPi / 4.0;
    c.left_gain[layer] = std::cos(angle);
    c.right_gain[layer] = std::sin(angle);
  }
  c.l3_pitch1 = s.lfo3_dest == 0 || s.lfo3_dest == 1;
  c.l3_pitch2 = s.lfo3_dest == 1 || s.lfo3_dest == 2;
  c.l3_pw1 = s.lfo3_dest == 3 || s.lfo3_dest == 4;
  c.l3_pw2 = s.lfo3_dest == 4 || s.lfo3_dest == 5;
  c.sub_wave = s.osc_sub_shape == 0 ? 3 : 0;
  c.punch_samples = std::max(0.03 * rate, 1.0);
  c.fm_depth = s.lfo3_amount * s.mod4_amt;
  static constexpr std::array<double, 4> kDrive{1.0, 1.2, 2.0, 4.0};
  // Dividing by tanh of the drive makes an input of 1 come out as 1. The drives must equal the
  // factors in strain_saturate, and the range test keeps the index inside the table.
  c.saturation_norm = s.filter_saturation >= 1 && s.filter_saturation <= 3
                          ? std::tanh(kDrive[s.filter_saturation])
                          : 1.0;
  c.wave1 = &strain_wave(s.osc1.wave);
  c.wave2 = &strain_wave(s.osc2.wave);
  return c;
}

double strain_saturate(double x, std::uint64_t mode, double norm) {
  switch (mode) {
    case 0: return x;
    case 1: return std::tanh(1.2 * x) / norm;
    case 2: return std::tanh(2.0 * x) / norm;
    case 3: return std::tanh(4.0 * x) / norm;
    case 4: return std::clamp(3.0 * x, -1.0, 1.0);
    // Rounds to steps of an eighth: 0.3 becomes 2.4, then 2, then 0.25.
    default: return std::round(8.0 * std::clamp(x, -1.0, 1.0)) / 8.0;
  }
}

double strain_envelope_tick(StrainEnvelope& env, const StrainEnvelopeCall& c) {
  switch (env.stage) {
    case kStrainAttack:
      env.level += c.attack_step;
      if (env.level >= 1.0) {
        env.level = 1.0;
        env.stage = kStrainDecay;
      }
      break;
    case kStrainDecay:
      env.level = c.sustain + (env.level - c.sustain) * c.decay_factor;
      // Decay ends a tenth of the way from the peak, which takes the set time from level 1: with a
      // sustain of 0.5 it ends at 0.55. The floor of 0.001 keeps the margin above zero at full
      // sustain.
      if (std::abs(env.level - c.sustain) <= 0.1 * std::max(1.0 - c.sustain, 0.001)) env.stage = kStrainSustain;
      break;
    case kStrainSustain:
      // With no slope the level goes on closing the gap that decay left.
      if (std::abs(c.time) <= 1e-6) {
        env.level = c.sustain + (env.level - c.sustain) * c.decay_factor;
      } else if (c.time > 0.0) {
        env.level = std::min(env.level + c.slope_step, 1.0);
      } else {
        env.level -= c.slope_step;
        if (env.level <= 0.0) {
          env.level = 0.0;
          // A falling slope that reaches 0 ends the envelope even while the gate is held.
          env.stage = kStrainIdle;
        }
      }
      break;
    case kStrainRelease:
      env.level *= c.release_factor;
      // Multiplying alone would never reach 0, so the tail is cut at 0.0001. From a level of 1
      // that is four tenfold drops, about four times the release time.
      if (env.level < 0.0001) {
        env.level = 0.0;
        env.stage = kStrainIdle;
      }
      break;
    default: env.level = 0.0; break;
  }
  return env.level;
}

// Adds to what the sums already hold and clears nothing, so voices can be layered. The length
// comes from `left`; `right` must be at least as long.
void strain_voice_render(StrainVoice& v, const StrainVoiceCall& shared, std::span<double> left,
                         std::span<double> right) {
  // Copies the loop's stores into the voice and the sums cannot alias.
  const StrainSettings s = *shared.settings;
  const StrainVoiceCall c = shared;
  const double rate = c.rate;
  const double l = kStrainCutoffOctaves;
  const std::size_t layer = v.layer == 0 ? 0 : 1;
  const double twin = c.twin_offset[layer];
  const double mix = (s.filter_balance + 1.0) / 2.0;
  const double gain = 2.0 * s.osc_volume;
  // At balance 0 both oscillators are at full share, and turning it lowers one without raising the
  // other: 0.5 gives 0.5 and 1.
  const double share1 = 1.0 - std::max(s.osc_balance, 0.0);
  const double share2 = 1.0 + std::min(s.osc_balance, 0.0);
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Glide, envelopes, LFOs.
    if (v.glide_step != 0.0) {
      v.current_pitch += v.glide_step;
      if ((v.glide_step > 0.0 && v.current_pitch >= v.target_pitch) ||
          (v.glide_step < 0.0 && v.current_pitch <= v.target_pitch)) {
        // Landing exactly on the target removes the overshoot of the last step, and a step of 0
        // ends the glide.
        v.current_pitch = v.target_pitch;
        v.glide_step = 0.0;
      }
    }
    const double e1 = strain_envelope_tick(v.env1, c.env1);
    const double e2 = strain_envelope_tick(v.env2, c.env2);
    const double lfo1 = strain_lfo_tick(v.lfo[0], c.lfo_step[0], c.lfo_shape[0], c.lfo_used[0]);
    const double lfo2 = strain_lfo_tick(v.lfo[1], c.lfo_step[1], c.lfo_shape[1], c.lfo_used[1]);
    const double l3 = strain_lfo_tick(v.lfo[2], c.lfo_step[2], c.lfo_shape[2], c.lfo_used[2]) * s.lfo3_amount;

    // Pitches.
    const double p = v.current_pitch;
    const double n1 = 60.0 + s.osc1.keyfollow * (p - 60.0) + s.osc1.semitone + c.pitch_offset + twin +
                      12.0 * s.lfo1_pitch1 * lfo1 + (c.l3_pitch1 ? l3 : 0.0);
    // At full depth envelope 1 lifts the pitch by 24 semitones and LFO 1 swings it by 12 either
    // way; LFO 3 reaches one semitone.
    const double n2 = 60.0 + s.osc2.keyfollow * (p - 60.0) + s.osc2.semitone + s.osc2_detune / 100.0 +
                      c.pitch_offset + twin + 24.0 * s.osc2_env * e1 + 12.0 * s.lfo1_pitch2 * lfo1 +
                      (c.l3_pitch2 ? l3 : 0.0);
    const double inc1 = strain_step_for(n1, rate, v.last_n1, v.last_inc1);
    const double inc2 = strain_step_for(n2, rate, v.last_n2, v.last_inc2);

    // Oscillator 1, phase-modulated by oscillator 2's previous sample.
    const double q1 = v.osc1_phase + 0.5 * s.osc1_fm * v.osc2_last;
    const double s1 = std::clamp(s.osc1.shape + s.lfo2_shape_amt * lfo2 + s.mod3_amt * e2, -1.0, 1.0);
    const double w1 = std::clamp(s.osc1.pw + 0.5 * s.lfo1_pw * lfo1 + (c.l3_pw1 ? 0.5 * l3 : 0.0), 0.0, 1.0);
    const double y1 = strain_oscillator(q1, inc1, s1, w1, *c.wave1);
    v.osc1_phase += inc1;
    if (v.osc1_phase >= 1.0) {
      v.osc1_phase -= std::floor(v.osc1_phase);
      // Done before oscillator 2 is read, so the restart is heard in this same sample.
      if (s.osc2_sync) v.osc2_phase = 0.0;
    }

    // Oscillator 2, phase-modulated by oscillator 1.
    const double d = std::clamp(s.osc2_fm + s.lfo2_fm * lfo2 + s.osc2_fm_env * e1 + c.fm_depth, 0.0, 1.0);
    const double q2 = v.osc2_phase + 0.5 * d * y1;
    const double s2 = std::clamp(s.osc2.shape + (s.lfo2_shape_amt + s.mod2_amt) * lfo2, -1.0, 1.0);
    const double w2 = std::clamp(s.osc2.pw + 0.5 * s.lfo1_pw * lfo1 + (c.l3_pw2 ? 0.5 * l3 : 0.0), 0.0, 1.0);
    const double y2 = strain_oscillator(q2, inc2, s2, w2, *c.wave2);
    // Kept for the next sample: oscillator 2 needs y1 first, so oscillator 1 can only use a value
    // one sample old.
    v.osc2_last = y2;
    v.osc2_phase += inc2;
    if (v.osc2_phase >= 1.0) v.osc2_phase -= std::floor(v.osc2_phase);

    // Sub-oscillator an octave down, and noise.
    const double sub_inc = 0.5 * inc1;
    double sub = 0.0;
    if (s.osc_sub_level != 0.0) {
      sub = c.sub_wave == 0 ? 1.0 - 4.0 * std::abs(v.sub_phase - 0.5) : polyblep_pulse(v.sub_phase, sub_inc, 0.5);
    }
    v.sub_phase += sub_inc;
    if (v.sub_phase >= 1.0) v.sub_phase -= std::floor(v.sub_phase);
    v.noise_seed = lcg_next(v.noise_seed);
    const double noise = s.noise_level != 0.0 ? lcg_signed(v.noise_seed) : 0.0;

    // Mix.
    const double a = sub * s.osc_sub_level + y1 * share1 * gain;
    const double b = noise * s.noise_level + y2 * share2 * gain;

    // Cutoffs and resonances.
    const double key = (p - 60.0) / 12.0 / l;
    const double x1 = std::max(s.filter1.cutoff + 5.0 * s.filter1.env * e1 / l + s.filter1.key * key +
                                   3.0 * s.lfo2_cutoff1 * lfo2 / l + 3.0 * s.mod1_amt * lfo1 / l,
                               0.0);
    const double x2 = std::max(s.filter1.cutoff + 0.4 * s.filter2.cutoff + 5.0 * s.filter2.env * e1 / l +
                                   s.filter2.key * key + 3.0 * s.lfo2_cutoff2 * lfo2 / l,
                               0.0);
    const double r1 = std::clamp(s.filter1.res + s.lfo1_reso * lfo1 + s.mod5_amt * v.velocity, 0.0, 1.0);
    const double r2 = std::clamp(s.filter2.res + s.lfo1_reso * lfo1, 0.0, 1.0);
    strain_filter_coefficients(v.cache1, strain_cutoff_hz(x1, c.max_cutoff), strain_damping(r1), rate);
    strain_filter_coefficients(v.cache2, strain_cutoff_hz(x2, c.max_cutoff), strain_damping(r2), rate);

    // Filters in their routing, the saturation after filter 1.
    double f1 = strain_svf(v.filter1, v.cache1, s.filter_routing == 3 ? a : b + a, s.filter1.mode);
    // The second pass shares filter 1's coefficients but needs states of its own, and it steepens
    // the slope.
    if (s.filter_routing == 1) f1 = strain_svf(v.filter1_second, v.cache1, f1, s.filter1.mode);
    f1 = strain_saturate(f1, s.filter_saturation, c.saturation_norm);
    const double in2 = s.filter_routing <= 1 ? f1 : (s.filter_routing == 2 ? a + b : b);
    const double f2 = strain_svf(v.filter2, v.cache2, in2, s.filter2.mode);
    const double filtered = mix * f2 + (1.0 - mix) * f1;

    // Amplifier with the attack punch, then the pan.
    const double n = static_cast<double>(v.punch_clock);
    // Starts at 1 + punch and fades straight to 1 over 30 ms: at 48 kHz a punch of 1 is down to
    // 1.5 after 720 samples.
    const double punch = n < c.punch_samples ? 1.0 + s.punch * (1.0 - n / c.punch_samples) : 1.0;
    // Stops at the largest value, since wrapping to 0 would start the punch again.
    v.punch_clock = v.punch_clock == UINT64_MAX ? v.punch_clock : v.punch_clock + 1;
    const double out = 0.4 * e2 * filtered * punch;
    if (c.pan_moves) {
      const double pan = std::clamp(s.pan + s.lfo2_pan * lfo2 + c.twin_spread[layer], -1.0, 1.0);
      const double angle = (pan + 1.0) * kStrainPi / 4.0;
      left[i] += std::cos(angle) * out;
      right[i] += std::sin(angle) * out;
    } else {
      left[i] += c.left_gain[layer] * out;
      right[i] += c.right_gain[layer] * out;
    }
  }
}

}  // namespace engine
