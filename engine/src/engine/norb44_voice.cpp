#include "engine/src/engine/norb44_voice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace engine {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A rate that is not above 0 would divide by zero; the voice then plays at
// the rate every reader of the state falls back to.
constexpr double kNorb44FallbackRate = 44100.0;
// Below this the release has faded out and the voice falls idle.
constexpr double kReleaseFloor = 1e-4;

constexpr std::array<double, kSupersawVoices> kSupersawOffsets{
    -1.0, -0.8, -0.6, -0.4, -0.2, -0.04, 0.04, 0.2, 0.4, 0.6, 0.8, 1.0};

double usable_rate(double rate) { return rate > 0.0 ? rate : kNorb44FallbackRate; }

std::uint32_t xorshift32(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

double unit_from_state(std::uint32_t x) { return static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0; }

// The fraction of x in 0..1. The phases live in -1..2 almost always, which
// is answered without a division; the rest goes through fmod.
inline double norb44_frac(double x) {
  if (x >= 0.0) {
    if (x < 1.0) return x;
    if (x < 2.0) return x - 1.0;
  } else if (x >= -1.0) {
    return x + 1.0;
  }
  double r = std::fmod(x, 1.0);
  if (r < 0.0) r += 1.0;
  return r;
}

// Both bounds as plain comparisons, the lower first: not-a-number lands on
// the lower bound, and bounds that cross give the upper one.
inline double floor_then_cap(double x, double lo, double hi) { return std::min(std::max(lo, x), hi); }

inline double phase_step(double frequency, double rate) { return floor_then_cap(frequency / rate, 0.0, 0.45); }

// What one envelope needs per sample: worked out per call by the tick and
// once per block by the render, the same way.
struct EnvelopeRates {
  double attack_step = 0.0;
  double decay_coefficient = 0.0;
  double release_coefficient = 0.0;
  double sustain = 0.0;
};

EnvelopeRates envelope_rates(double attack, double decay, double sustain, double release, double rate) {
  EnvelopeRates e;
  e.attack_step = 1.0 / std::max(1.0, attack * rate);
  e.decay_coefficient = 1.0 - std::exp(-4.6 / std::max(1.0, decay * rate));
  e.release_coefficient = 1.0 - std::exp(-4.6 / std::max(1.0, release * rate));
  e.sustain = sustain;
  return e;
}

inline void envelope_step(Norb44Envelope& e, const EnvelopeRates& r) {
  switch (e.stage) {
    case 1:
      e.level += r.attack_step;
      if (e.level >= 1.0) {
        e.level = 1.0;
        e.stage = 2;
      }
      break;
    case 2:
      e.level += r.decay_coefficient * (r.sustain - e.level);
      break;
    case 3:
      e.level -= r.release_coefficient * e.level;
      if (e.level < kReleaseFloor) {
        e.level = 0.0;
        e.stage = 0;
      }
      break;
    default:
      break;
  }
}

// Everything of a tick that stays put while the settings, the rate and the
// voice's pitch do.
struct TickConstants {
  double rate = 0.0;
  double lfo_step = 0.0;
  EnvelopeRates filter_env;
  EnvelopeRates amp_env;
  double osc1_base = 0.0;  // fine/100 + coarse + pitch, summed in that order
  double osc2_base = 0.0;
  double detune = 0.0;  // cents / 100
  std::array<double, kSupersawVoices> supersaw_ratio{};
  std::array<double, kSupersawVoices> supersaw_left{};
  std::array<double, kSupersawVoices> supersaw_right{};
  double pulse_width = 0.5;
  double mix_scale = 1.0;
  double key_cutoff = 0.0;
  double velocity_gain = 1.0;
  bool supersaw = false;
};

TickConstants tick_constants(const PoolVoice& v, const Norb44PartSettings& p, double rate) {
  TickConstants c;
  c.rate = rate;
  c.lfo_step = p.lfo_rate / rate;
  c.filter_env = envelope_rates(p.fenv_a, p.fenv_d, p.fenv_s, p.fenv_r, rate);
  c.amp_env = envelope_rates(p.aenv_a, p.aenv_d, p.aenv_s, p.aenv_r, rate);
  c.osc1_base = p.osc1_fine / 100.0 + p.osc1_coarse + v.pitch;
  c.osc2_base = p.osc2_fine / 100.0 + p.osc2_coarse + v.pitch;
  c.detune = v.detune / 100.0;
  c.supersaw = p.osc1_wave >= 6;
  if (c.supersaw) {
    for (std::size_t i = 0; i < kSupersawVoices; ++i) {
      const double k = kSupersawOffsets[i];
      c.supersaw_ratio[i] = std::exp2(p.osc1_ss_detune * k * 45.0 / 1200.0);
      const double spread = k * p.osc1_ss_spread;
      c.supersaw_left[i] = 1.0 - std::max(spread, 0.0);
      c.supersaw_right[i] = 1.0 + std::min(spread, 0.0);
    }
  }
  c.pulse_width = p.osc1_wave == 2 ? 0.5 : floor_then_cap(p.osc1_pw, 0.05, 0.95);
  c.mix_scale = std::max(1.0, p.mix_osc1 + p.mix_osc2 + p.mix_noise);
  c.key_cutoff = (v.pitch - 60.0) / 12.0 * p.f_key;
  c.velocity_gain = 1.0 - p.amp_vel + p.amp_vel * v.velocity;
  return c;
}

// The LFO's phase, random state and held value move on; its value is read
// apart, so that a render that multiplies it by nothing can skip it.
inline void lfo_advance(PoolVoice& v, double step) {
  v.lfo_phase += step;
  if (v.lfo_phase >= 1.0) {
    v.lfo_random = xorshift32(v.lfo_random);
    v.lfo_phase -= 1.0;
    v.lfo_held = unit_from_state(v.lfo_random);
  }
}

inline double lfo_value(const PoolVoice& v, std::size_t wave) {
  switch (wave) {
    case 0:
      return std::sin(kTwoPi * v.lfo_phase);
    case 1:
      return 1.0 - 4.0 * std::fabs(norb44_frac(v.lfo_phase + 0.25) - 0.5);
    case 2:
      return 2.0 * v.lfo_phase - 1.0;
    case 3:
      return v.lfo_phase < 0.5 ? 1.0 : -1.0;
    default:
      return v.lfo_held;
  }
}

// m of the pitch terms.
inline double pitch_movement(const TickConstants& c, const Norb44PartSettings& p, double l) {
  return c.detune + p.lfo_pitch * l * 2.0;
}

inline double oscillator_frequency(double base, double m, double tuning) {
  return 440.0 * std::exp2((base + m + tuning - 69.0) / 12.0);
}

struct OscillatorSteps {
  double d1 = 0.0;
  double d2 = 0.0;
  std::array<double, kSupersawVoices> supersaw{};
};

inline OscillatorSteps oscillator_steps(const TickConstants& c, const Norb44PartSettings& p, double m) {
  OscillatorSteps s;
  s.d1 = phase_step(oscillator_frequency(c.osc1_base, m, p.tuning), c.rate);
  s.d2 = phase_step(oscillator_frequency(c.osc2_base, m, p.tuning), c.rate);
  if (c.supersaw) {
    for (std::size_t i = 0; i < kSupersawVoices; ++i) {
      s.supersaw[i] = floor_then_cap(s.d1 * c.supersaw_ratio[i], 0.0, 0.45);
    }
  }
  return s;
}

// A pulse of width w at phase t: the rising edge at 0, the falling at w.
inline double pulse_value(double t, double w, double dt) {
  double value = t < w ? 1.0 : -1.0;
  value += poly_blep(t, dt);
  value -= poly_blep(norb44_frac(t + 1.0 - w), dt);
  return value;
}

inline double saw_value(double t, double dt) { return 2.0 * t - 1.0 - poly_blep(t, dt); }

struct StereoValue {
  double left = 0.0;
  double right = 0.0;
};

inline StereoValue supersaw_value(PoolVoice& v, const TickConstants& c, const OscillatorSteps& steps,
                                  double o) {
  StereoValue out;
  for (std::size_t i = 0; i < kSupersawVoices; ++i) {
    const double di = steps.supersaw[i];
    const double t = norb44_frac(v.supersaw_phases[i] + o);
    const double s = (2.0 * t - 1.0 - poly_blep(t, di)) / 12.0;
    v.supersaw_phases[i] = norb44_frac(v.supersaw_phases[i] + di);
    out.left += s * c.supersaw_left[i];
    out.right += s * c.supersaw_right[i];
  }
  return out;
}

inline StereoValue oscillator1_value(PoolVoice& v, const Norb44PartSettings& p, const TickConstants& c,
                                     const OscillatorSteps& steps, double o) {
  if (c.supersaw) return supersaw_value(v, c, steps, o);
  const double t = norb44_frac(v.osc1_phase + o);
  double value = 0.0;
  switch (p.osc1_wave) {
    case 0:
      value = saw_value(t, steps.d1);
      break;
    case 1:
    case 2:
      value = pulse_value(t, c.pulse_width, steps.d1);
      break;
    case 3:
      value = 1.0 - 4.0 * std::fabs(t - 0.5);
      break;
    case 4:
      value = std::sin(kTwoPi * t);
      break;
    default:
      value = norb44_noise_sample(v.noise_seed);
      break;
  }
  return {value, value};
}

inline double oscillator2_value(PoolVoice& v, const Norb44PartSettings& p, double d2) {
  const double t = v.osc2_phase;
  switch (p.osc2_wave) {
    case 0:
      return saw_value(t, d2);
    case 1:
      return pulse_value(t, 0.5, d2);
    case 2:
      return 1.0 - 4.0 * std::fabs(t - 0.5);
    case 3:
      return std::sin(kTwoPi * t);
    default:
      return norb44_noise_sample(v.noise_seed);
  }
}

enum : std::size_t { kLinkOff = 0, kLinkSync = 1, kLinkRing = 2, kLinkFm = 3 };

// Steps 2 and 4 to 11 of a tick, after the LFO has moved and given l.
inline VoiceTick tick_after_lfo(PoolVoice& v, const Norb44PartSettings& p, const TickConstants& c,
                                const OscillatorSteps& steps, double m, double l) {
  envelope_step(v.filter_env, c.filter_env);
  envelope_step(v.amp_env, c.amp_env);

  const double o = p.osc2_link == kLinkFm ? 0.5 * p.osc2_depth * v.osc2_last : 0.0;
  const StereoValue one = oscillator1_value(v, p, c, steps, o);

  const bool wrapped = v.osc1_phase + steps.d1 >= 1.0;
  v.osc1_phase = norb44_frac(v.osc1_phase + steps.d1);
  if (p.osc2_link == kLinkSync && wrapped) v.osc2_phase = 0.0;

  const double y = oscillator2_value(v, p, steps.d2);
  v.osc2_phase = norb44_frac(v.osc2_phase + steps.d2);
  v.osc2_last = y;

  double two = y;
  if (p.osc2_link == kLinkRing) {
    two = (one.left + one.right) * 0.5 * y * 1.5 * p.osc2_depth + (1.0 - p.osc2_depth) * y;
  }
  const double n = p.mix_noise > 0.0 ? norb44_noise_sample(v.noise_seed) * p.mix_noise : 0.0;

  double a = v.amp_env.level;
  if (p.amp_mode) {
    a = v.gate ? 1.0 : 0.0;
  } else if (v.amp_override) {
    a = *v.amp_override;
  }

  VoiceTick t;
  t.left = (n + two * p.mix_osc2 + p.mix_osc1 * one.left) / c.mix_scale;
  t.right = (n + two * p.mix_osc2 + p.mix_osc1 * one.right) / c.mix_scale;
  t.cutoff_offset = c.key_cutoff + v.filter_env.level * p.f_env * 5.0 + p.lfo_filter * l * 2.0;
  t.amplitude = a * (1.0 - p.lfo_amp * 0.25 * (1.0 - l)) * c.velocity_gain;
  t.pitch = m + v.pitch + p.tuning;
  return t;
}

// A channel's filter coefficients for one cutoff offset (the tick's).
struct ChannelCoefficients {
  double g = 0.0;
  double k = 0.0;
  double a = 0.0;
  double ga = 0.0;  // g·a
};

inline double resonance_k(const Norb44PartSettings& p, double resonance_offset) {
  const double r = floor_then_cap(resonance_offset + p.f_res, 0.0, 1.0);
  return 1.0 / (9.5 * (r * r) + 0.5);
}

inline double cutoff_g(const Norb44PartSettings& p, double rate, double octaves) {
  // The floor first: below about 44.4 Hz the ceiling falls under it and wins.
  const double fc = floor_then_cap(std::exp2(octaves) * p.f_cutoff, 20.0, 0.45 * rate);
  return std::tan(std::numbers::pi * fc / rate);
}

inline ChannelCoefficients channel_coefficients(double g, double k) {
  ChannelCoefficients c;
  c.g = g;
  c.k = k;
  c.a = 1.0 / (g * (g + k) + 1.0);
  c.ga = g * c.a;
  return c;
}

inline double svf_stage(double x, const ChannelCoefficients& c, Norb44FilterMemory& m, std::size_t type) {
  const double bp = c.ga * (x - m.i2) + c.a * m.i1;
  const double lp = m.i2 + c.g * bp;
  m.i1 = 2.0 * bp - m.i1;
  m.i2 = 2.0 * lp - m.i2;
  if (type == 0) return lp;
  if (type == 1) return bp;
  return x - c.k * bp - lp;
}

inline double filter_channel(double x, const ChannelCoefficients& c, std::array<Norb44FilterMemory, 2>& m,
                             const Norb44PartSettings& p) {
  const double once = svf_stage(x, c, m[0], p.f_type);
  return p.f_slope ? svf_stage(once, c, m[1], p.f_type) : once;
}

// One sample into the buses and the running peak, as the block render's
// contract states it.
inline void add_to_buses(double l, double r, double gain_left, double gain_right, float& bus_left,
                         float& bus_right, double& peak) {
  const double a = l * gain_left;
  const double b = r * gain_right;
  bus_left += static_cast<float>(a);
  bus_right += static_cast<float>(b);
  peak = std::max(peak, std::fabs(a));
  peak = std::max(peak, std::fabs(b));
}

std::size_t usable_frames(std::size_t frames, std::span<float> bus_left, std::span<float> bus_right) {
  return std::min({frames, bus_left.size(), bus_right.size()});
}

}  // namespace

double poly_blep(double t, double dt) {
  // A step of nothing has no edge to smooth (and must not be divided by).
  if (!(dt > 0.0)) return 0.0;
  if (t < dt) {
    const double u = t / dt;
    return 2.0 * u - u * u - 1.0;
  }
  if (t > 1.0 - dt) {
    const double u = (t - 1.0) / dt;
    return u * u + 2.0 * u + 1.0;
  }
  return 0.0;
}

double norb44_noise_sample(std::uint32_t& state) {
  state = xorshift32(state);
  return unit_from_state(state);
}

std::uint32_t norb44_note_hash(std::uint64_t serial) {
  std::uint32_t x = static_cast<std::uint32_t>(serial * 2654435761u) & ~std::uint32_t{1};
  x ^= 0x9E3779B9u;
  return xorshift32(x);
}

VoiceTick classic_voice_tick(PoolVoice& voice, const Norb44PartSettings& settings, double sample_rate) {
  const TickConstants c = tick_constants(voice, settings, usable_rate(sample_rate));
  lfo_advance(voice, c.lfo_step);
  const double l = lfo_value(voice, settings.lfo_wave);
  const double m = pitch_movement(c, settings, l);
  return tick_after_lfo(voice, settings, c, oscillator_steps(c, settings, m), m, l);
}

double classic_filter_tick(const Norb44PartSettings& settings, double tick_cutoff_offset,
                           double sample_rate,
                           std::array<std::array<Norb44FilterMemory, 2>, 2>& memories, int channel,
                           double input, double cutoff_offset, double resonance_offset) {
  const double rate = usable_rate(sample_rate);
  const ChannelCoefficients c = channel_coefficients(
      cutoff_g(settings, rate, cutoff_offset + tick_cutoff_offset), resonance_k(settings, resonance_offset));
  // Any channel but the left plays on the right's memories.
  return filter_channel(input, c, memories[channel == 0 ? 0 : 1], settings);
}

double norb44_voice_render_reference(PoolVoice& voice, const Norb44PartSettings& settings,
                                     double sample_rate, std::size_t frames, double gain_left,
                                     double gain_right, std::span<float> bus_left,
                                     std::span<float> bus_right) {
  frames = usable_frames(frames, bus_left, bus_right);
  double peak = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const VoiceTick t = classic_voice_tick(voice, settings, sample_rate);
    const double l = classic_filter_tick(settings, t.cutoff_offset, sample_rate, voice.filter, 0, t.left,
                                         settings.f_l_cut, settings.f_l_res) *
                     t.amplitude;
    const double r = classic_filter_tick(settings, t.cutoff_offset, sample_rate, voice.filter, 1, t.right,
                                         settings.f_r_cut, settings.f_r_res) *
                     t.amplitude;
    add_to_buses(l, r, gain_left, gain_right, bus_left[i], bus_right[i], peak);
  }
  voice.peak = peak;
  return peak;
}

double norb44_voice_render(PoolVoice& voice, const Norb44PartSettings& settings, double sample_rate,
                           std::size_t frames, double gain_left, double gain_right,
                           std::span<float> bus_left, std::span<float> bus_right) {
  frames = usable_frames(frames, bus_left, bus_right);
  const double rate = usable_rate(sample_rate);
  const TickConstants c = tick_constants(voice, settings, rate);

  // The LFO's value reaches the sound only through its three amounts; at
  // nothing each product is a zero (of either sign), which leaves every
  // sum, exp2 and tan as it was, as long as the value itself is finite: a
  // finite phase and step, and a held value that is a number.
  const bool lfo_finite = std::fabs(voice.lfo_phase) <= 1e9 && std::fabs(c.lfo_step) <= 1e9 &&
                          (settings.lfo_wave < 4 || std::isfinite(voice.lfo_held));
  const bool lfo_pitch_still = lfo_finite && settings.lfo_pitch == 0.0;
  const bool lfo_silent =
      lfo_pitch_still && settings.lfo_filter == 0.0 && settings.lfo_amp == 0.0;

  OscillatorSteps steps;
  if (lfo_pitch_still) steps = oscillator_steps(c, settings, pitch_movement(c, settings, 0.0));

  const double k_left = resonance_k(settings, settings.f_l_res);
  const double k_right = resonance_k(settings, settings.f_r_res);
  const bool same_cutoffs = settings.f_l_cut == settings.f_r_cut;
  double last_offset = std::numeric_limits<double>::quiet_NaN();
  ChannelCoefficients left_c;
  ChannelCoefficients right_c;

  double peak = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    lfo_advance(voice, c.lfo_step);
    const double l = lfo_silent ? 0.0 : lfo_value(voice, settings.lfo_wave);
    double m = 0.0;
    if (lfo_pitch_still) {
      m = pitch_movement(c, settings, 0.0);
    } else {
      m = pitch_movement(c, settings, l);
      steps = oscillator_steps(c, settings, m);
    }
    const VoiceTick t = tick_after_lfo(voice, settings, c, steps, m, l);
    // Same offset, same coefficients: exp2 and tan only when it moves.
    if (!(t.cutoff_offset == last_offset)) {
      last_offset = t.cutoff_offset;
      const double g_left = cutoff_g(settings, rate, settings.f_l_cut + t.cutoff_offset);
      const double g_right =
          same_cutoffs ? g_left : cutoff_g(settings, rate, settings.f_r_cut + t.cutoff_offset);
      left_c = channel_coefficients(g_left, k_left);
      right_c = channel_coefficients(g_right, k_right);
    }
    const double l_out = filter_channel(t.left, left_c, voice.filter[0], settings) * t.amplitude;
    const double r_out = filter_channel(t.right, right_c, voice.filter[1], settings) * t.amplitude;
    add_to_buses(l_out, r_out, gain_left, gain_right, bus_left[i], bus_right[i], peak);
  }
  voice.peak = peak;
  return peak;
}

}  // namespace engine
