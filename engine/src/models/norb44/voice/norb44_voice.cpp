#include "engine/src/models/norb44/voice/norb44_voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>

#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/oscillators.h"

// The per-sample pieces are shared by the ticks and the block render; the
// render keeps the voice's state in locals, which needs them inlined.
#if defined(__GNUC__)
#define NORB44_HOT [[gnu::always_inline]] inline
#define NORB44_LAMBDA_HOT __attribute__((always_inline))
#else
#define NORB44_HOT inline
#define NORB44_LAMBDA_HOT
#endif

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

NORB44_HOT std::uint32_t xorshift32(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

NORB44_HOT double unit_from_state(std::uint32_t x) { return static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0; }

// The fraction of x in 0..1. The phases live in -1..2 almost always, which
// is answered without a division; the rest goes through fmod.
NORB44_HOT double norb44_frac(double x) {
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

NORB44_HOT double blep_residual(double t, double dt) { return polyblep_correction(t, dt); }

NORB44_HOT double noise_step(std::uint32_t& state) {
  state = xorshift32(state);
  return unit_from_state(state);
}

// Both bounds as plain comparisons, the lower first: not-a-number lands on
// the lower bound, and bounds that cross give the upper one.
NORB44_HOT double floor_then_cap(double x, double lo, double hi) { return std::min(std::max(lo, x), hi); }

NORB44_HOT double phase_step(double frequency, double rate) { return floor_then_cap(frequency / rate, 0.0, 0.45); }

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

NORB44_HOT void envelope_step(Norb44Envelope& e, const EnvelopeRates& r) {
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

// Whether stepping the envelope leaves it as it is from now on: idle, or
// decaying onto a level that one more step no longer moves (the decay
// settles there within a few seconds). The step's inputs then repeat, and so
// does its result, bit for bit.
bool envelope_settled(const Norb44Envelope& e, const EnvelopeRates& r) {
  if (e.stage == 0) return true;
  if (e.stage != 2) return false;
  Norb44Envelope next = e;
  envelope_step(next, r);
  return std::bit_cast<std::uint64_t>(next.level) == std::bit_cast<std::uint64_t>(e.level);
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
  // The pans with the saws' 1/12 in them, for the block render: one
  // product a saw instead of a division.
  std::array<double, 2 * kSupersawVoices> supersaw_pan_12{};  // left and right of each saw in turn
  double pulse_width = 0.5;
  double mix_scale = 1.0;
  double mix_inverse = 1.0;
  double key_cutoff = 0.0;
  double velocity_gain = 1.0;
  double pitch = 0.0;
  // The amplitude before the LFO and velocity: the amp envelope's level,
  // or a fixed value (the amp gate's, or the override).
  bool amp_from_envelope = true;
  double amp_fixed = 0.0;
  bool supersaw = false;
  // The block render's products in place of divisions by constants (the
  // ticks keep the divisions).
  bool near_math = false;
};

TickConstants tick_constants(const PoolVoice& v, const Norb44PartSettings& p, double rate,
                             bool near_math = false) {
  TickConstants c;
  c.rate = rate;
  c.near_math = near_math;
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
      c.supersaw_pan_12[2 * i] = c.supersaw_left[i] * (1.0 / 12.0);
      c.supersaw_pan_12[2 * i + 1] = c.supersaw_right[i] * (1.0 / 12.0);
    }
  }
  c.pulse_width = p.osc1_wave == 2 ? 0.5 : floor_then_cap(p.osc1_pw, 0.05, 0.95);
  c.mix_scale = std::max(1.0, p.mix_osc1 + p.mix_osc2 + p.mix_noise);
  c.mix_inverse = 1.0 / c.mix_scale;
  c.key_cutoff = (v.pitch - 60.0) / 12.0 * p.f_key;
  c.velocity_gain = 1.0 - p.amp_vel + p.amp_vel * v.velocity;
  c.pitch = v.pitch;
  if (p.amp_mode) {
    c.amp_from_envelope = false;
    c.amp_fixed = v.gate ? 1.0 : 0.0;
  } else if (v.amp_override) {
    c.amp_from_envelope = false;
    c.amp_fixed = *v.amp_override;
  }
  return c;
}

// The LFO's phase, random state and held value move on; its value is read
// apart, so that a render that multiplies it by nothing can skip it.
template <class Voice>
NORB44_HOT void lfo_advance(Voice& v, double step) {
  v.lfo_phase += step;
  if (v.lfo_phase >= 1.0) {
    v.lfo_random = xorshift32(v.lfo_random);
    v.lfo_phase -= 1.0;
    v.lfo_held = unit_from_state(v.lfo_random);
  }
}

template <class Voice>
NORB44_HOT double lfo_value(const Voice& v, std::size_t wave) {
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
NORB44_HOT double pitch_movement(const TickConstants& c, const Norb44PartSettings& p, double l) {
  return c.detune + p.lfo_pitch * l * 2.0;
}

NORB44_HOT double oscillator_frequency(double base, double m, double tuning, bool near_math) {
  // The library's 2^x here, in the block render too: a relative error of
  // 1e-12 in a step would move the phase by more than 1e-7 of a cycle over
  // ten minutes. A product in place of the division moves the octaves by
  // an ulp at most, not on and on.
  if (near_math) return 440.0 * std::exp2((base + m + tuning - 69.0) * (1.0 / 12.0));
  return 440.0 * std::exp2((base + m + tuning - 69.0) / 12.0);
}

struct OscillatorSteps {
  double d1 = 0.0;
  double d2 = 0.0;
  std::array<double, kSupersawVoices> supersaw{};
  std::array<double, kSupersawVoices> supersaw_edge{};  // 1 - step: the residual's upper bound
};

NORB44_HOT OscillatorSteps oscillator_steps(const TickConstants& c, const Norb44PartSettings& p, double m) {
  OscillatorSteps s;
  s.d1 = phase_step(oscillator_frequency(c.osc1_base, m, p.tuning, c.near_math), c.rate);
  s.d2 = phase_step(oscillator_frequency(c.osc2_base, m, p.tuning, c.near_math), c.rate);
  if (c.supersaw) {
    for (std::size_t i = 0; i < kSupersawVoices; ++i) {
      s.supersaw[i] = floor_then_cap(s.d1 * c.supersaw_ratio[i], 0.0, 0.45);
      s.supersaw_edge[i] = 1.0 - s.supersaw[i];
    }
  }
  return s;
}

// A pulse of width w at phase t: the rising edge at 0, the falling at w.
NORB44_HOT double pulse_value(double t, double w, double dt) {
  double value = t < w ? 1.0 : -1.0;
  value += blep_residual(t, dt);
  value -= blep_residual(norb44_frac(t + 1.0 - w), dt);
  return value;
}

NORB44_HOT double saw_value(double t, double dt) { return 2.0 * t - 1.0 - blep_residual(t, dt); }

struct StereoValue {
  double left = 0.0;
  double right = 0.0;
};

template <class Voice>
NORB44_HOT StereoValue supersaw_scalar(Voice& v, const TickConstants& c, const OscillatorSteps& steps,
                                  double o) {
  StereoValue out;
  for (std::size_t i = 0; i < kSupersawVoices; ++i) {
    const double di = steps.supersaw[i];
    const double t = norb44_frac(v.supersaw_phases[i] + o);
    const double s = (2.0 * t - 1.0 - blep_residual(t, di)) / 12.0;
    v.supersaw_phases[i] = norb44_frac(v.supersaw_phases[i] + di);
    out.left += s * c.supersaw_left[i];
    out.right += s * c.supersaw_right[i];
  }
  return out;
}

// The block render works in chunks: the ticks of a chunk first, then its
// filter, whose memories then stay in registers from sample to sample.
constexpr std::size_t kRenderChunk = 64;

// The voice's changing state, held in locals over a block by the render.
// The names are the voice's, so the per-sample pieces take either.
struct SignalState {
  double lfo_phase = 0.0;
  double lfo_held = 0.0;
  std::uint32_t lfo_random = 0;
  std::uint32_t noise_seed = 0;
  Norb44Envelope filter_env;
  Norb44Envelope amp_env;
  double osc1_phase = 0.0;
  double osc2_phase = 0.0;
  double osc2_last = 0.0;
  std::array<double, kSupersawVoices> supersaw_phases{};
  // Every supersaw phase in 0..1, so each saw's read phase lies in -1..2
  // for an FM offset within -1..1 and stays in the cycle as it moves on.
  bool phases_in_cycle = false;
  // Without FM the saws depend on nothing else of the voice: the render
  // works out a chunk's worth of them in a loop of their own, and the
  // ticks take them from there in order (none while there are none). The
  // values live apart from the state, so that a chunk's ticks can hold the
  // state in registers.
  const StereoValue* supersaw_ahead = nullptr;
  std::size_t supersaw_ahead_next = 0;
  // Set per chunk: the envelope would not move over it, so its steps are
  // left out.
  bool filter_env_settled = false;
  bool amp_env_settled = false;
};

SignalState signal_state(const PoolVoice& v) {
  SignalState s;
  s.lfo_phase = v.lfo_phase;
  s.lfo_held = v.lfo_held;
  s.lfo_random = v.lfo_random;
  s.noise_seed = v.noise_seed;
  s.filter_env = v.filter_env;
  s.amp_env = v.amp_env;
  s.osc1_phase = v.osc1_phase;
  s.osc2_phase = v.osc2_phase;
  s.osc2_last = v.osc2_last;
  s.supersaw_phases = v.supersaw_phases;
  s.phases_in_cycle = std::ranges::all_of(v.supersaw_phases, [](double x) { return x >= 0.0 && x < 1.0; });
  return s;
}

void store_signal_state(const SignalState& s, PoolVoice& v) {
  v.lfo_phase = s.lfo_phase;
  v.lfo_held = s.lfo_held;
  v.lfo_random = s.lfo_random;
  v.noise_seed = s.noise_seed;
  v.filter_env = s.filter_env;
  v.amp_env = s.amp_env;
  v.osc1_phase = s.osc1_phase;
  v.osc2_phase = s.osc2_phase;
  v.osc2_last = s.osc2_last;
  v.supersaw_phases = s.supersaw_phases;
}

#if defined(__GNUC__)
// The twelve saws two at a time: each lane does the scalar code's
// operations in its order (the fraction and the residual as selects), and
// the twelve still sum one after another, their 1/12 in the pans.

NORB44_HOT DoublePair norb44_pick(DoublePairMask m, DoublePair a, DoublePair b) {
  return (DoublePair)((m & (DoublePairMask)a) | (~m & (DoublePairMask)b));
}

NORB44_HOT DoublePair norb44_load_pair(const double* p) {
  DoublePair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

NORB44_HOT void norb44_store_pair(double* p, DoublePair v) { std::memcpy(p, &v, sizeof v); }

// Whether either lane of a comparison's mask is set: one sign-bit move
// where the unit has it, rather than two lanes taken out and tested.
NORB44_HOT bool norb44_any(DoublePairMask m) {
#if defined(__SSE2__)
  return __builtin_ia32_movmskpd((DoublePair)m) != 0;
#else
  return (m[0] | m[1]) != 0;
#endif
}

// The residual of two saws at their phases t, where `low` and `high` mark
// the lanes on an edge; a lane on neither takes +0.0, which changes no value.
NORB44_HOT DoublePair saw_pair_residual(DoublePair t, DoublePair dt, DoublePairMask low, DoublePairMask high) {
  const DoublePair zero = {0.0, 0.0};
  const DoublePair u = norb44_pick(low, t, t - 1.0) / dt;
  return norb44_pick(low, 2.0 * u - u * u - 1.0, norb44_pick(high, u * u + 2.0 * u + 1.0, zero));
}

// q - 0.0 is q, -0.0 included: the wrap as one masked subtraction.
NORB44_HOT DoublePair saw_pair_advance(DoublePair t, DoublePair dt) {
  const DoublePair one = {1.0, 1.0};
  const DoublePair q = t + dt;
  return q - (DoublePair)((q >= 1.0) & (DoublePairMask)one);
}

NORB44_HOT StereoValue supersaw_pairs(SignalState& v, const TickConstants& c, const OscillatorSteps& steps,
                                      double o) {
  const DoublePair offset = {o, o};
  const DoublePair zero = {0.0, 0.0};
  alignas(16) std::array<double, kSupersawVoices> values;
  for (std::size_t i = 0; i < kSupersawVoices; i += 2) {
    const DoublePair phase = norb44_load_pair(&v.supersaw_phases[i]);
    const DoublePair dt = norb44_load_pair(&steps.supersaw[i]);
    const DoublePair x = phase + offset;
    const DoublePair t = norb44_pick(x >= 1.0, x - 1.0, norb44_pick(x < 0.0, x + 1.0, x));
    const DoublePairMask low = t < dt;
    const DoublePairMask high = t > norb44_load_pair(&steps.supersaw_edge[i]);
    DoublePair value = 2.0 * t - 1.0;
    const DoublePairMask edge = low | high;
    if (norb44_any(edge)) value -= saw_pair_residual(t, dt, low, high);
    norb44_store_pair(&values[i], value);
    norb44_store_pair(&v.supersaw_phases[i], saw_pair_advance(phase, dt));
  }
  DoublePair sum = zero;
  for (std::size_t i = 0; i < kSupersawVoices; ++i) {
    const DoublePair s = {values[i], values[i]};
    sum += s * norb44_load_pair(&c.supersaw_pan_12[2 * i]);
  }
  return {sum[0], sum[1]};
}

NORB44_HOT StereoValue supersaw_vector(SignalState& v, const TickConstants& c, const OscillatorSteps& steps,
                                       double o) {
  if (v.supersaw_ahead != nullptr) return v.supersaw_ahead[v.supersaw_ahead_next++];
  if (!v.phases_in_cycle || !(o >= -1.0 && o <= 1.0)) return supersaw_scalar(v, c, steps, o);
  return supersaw_pairs(v, c, steps, o);
}

// `n` samples of the saws ahead of the ticks, for steps that hold still
// and no FM offset: the twelve saws' sum over the chunk as one line in the
// sample, corrected where a saw wraps. Each value 2t - 1 moves by 2 dt a
// sample, so the sum of the twelve moves by the sum of those; a wrap takes
// 2 off its saw's value from that sample on, and the residuals on either
// side of it land on their two samples only. A saw's phase at sample j is
// worked out as t + j dt, a rounding or so from the steps one by one and
// far below what is heard; the exact render keeps the sum of the twelve in
// saw order, sample after sample. Without an offset a phase in the cycle is
// its own read phase: x + 0.0 differs from x only for -0.0, which reads as
// +0.0 would.
using SawsAhead = std::array<StereoValue, kRenderChunk>;
// What mix_loop takes for its waves while SawLines gives the oscillators.
struct OscillatorsAsLines {};
static_assert(sizeof(StereoValue) == sizeof(DoublePair), "a sample's sums are one pair, left then right");

// 1/step of each saw, for the steps the chunks hold still: where in a chunk
// each wrap falls.
using SawInverses = std::array<double, kSupersawVoices>;

SawInverses saw_inverses(const OscillatorSteps& steps) {
  SawInverses inverse{};
  for (std::size_t i = 0; i < kSupersawVoices; ++i) inverse[i] = 1.0 / steps.supersaw[i];
  return inverse;
}

// The first sample j >= 1 whose unwrapped phase t + j dt reaches `cycles`,
// or n + 1 where none up to n does. The phases grow with j, rounding and
// all, so the estimate from the inverse only needs nudging.
NORB44_HOT std::size_t saw_wrap_sample(double t, double dt, double inverse, double cycles, std::size_t n) {
  const double estimate = (cycles - t) * inverse;
  if (!(estimate < static_cast<double>(n + 1))) return n + 1;
  std::size_t j = estimate < 1.0 ? 1 : static_cast<std::size_t>(estimate);
  while (j > 1 && t + static_cast<double>(j - 1) * dt >= cycles) --j;
  while (j <= n && t + static_cast<double>(j) * dt < cycles) ++j;
  return j;
}

// Saws over a chunk of n samples as one line in the sample, each scaled by
// its pan: their values at the chunk's start and how far they move a
// sample, and what their wraps change, as differences from one sample to
// the next (a step from a sample on, or a residual at it and its opposite
// after it). Only the few samples with a change hold one, marked in a bit
// each, so that the line between them runs without a chain from sample to
// sample.
class SawLines {
 public:
  static_assert(kRenderChunk <= 64, "a bit for each sample of a chunk");

  explicit SawLines(std::size_t n) : n_(std::min(n, kRenderChunk)) {}

  // A saw at phase t (0 <= t < 1) with step dt, its edge 1 - dt and 1/dt:
  // returns its phase after the chunk. The residuals divide by the step as
  // the ticks do: 1/dt overflows for the smallest steps, where t/dt does not.
  NORB44_HOT double add(double t, double dt, double edge, double inverse, DoublePair pan) {
    start_ += DoublePair{2.0 * t - 1.0, 2.0 * t - 1.0} * pan;
    slope_ += DoublePair{2.0 * dt, 2.0 * dt} * pan;
    const auto residual_at = [&](std::size_t j, double r) NORB44_LAMBDA_HOT {
      const DoublePair d = DoublePair{r, r} * pan;
      change_at(j, -d);
      change_at(j + 1, d);
    };
    if (n_ == 0) return t;
    // The residual after the wrap the chunk starts from, if it is that near.
    if (t < dt) {
      const double u = t / dt;
      residual_at(0, 2.0 * u - u * u - 1.0);
    }
    for (double cycles = 1.0;; cycles += 1.0) {
      const std::size_t j = saw_wrap_sample(t, dt, inverse, cycles, n_);
      if (j > n_) break;
      const double before = t + static_cast<double>(j - 1) * dt - (cycles - 1.0);
      if (before > edge) {
        const double u = (before - 1.0) / dt;
        residual_at(j - 1, u * u + 2.0 * u + 1.0);
      }
      if (j == n_) break;
      change_at(j, DoublePair{-2.0, -2.0} * pan);
      const double after = t + static_cast<double>(j) * dt - cycles;
      if (after < dt) {
        const double u = after / dt;
        residual_at(j, 2.0 * u - u * u - 1.0);
      }
    }
    return cycle_fraction(t + static_cast<double>(n_) * dt);
  }

  // The chunk's sums, a run of samples between two changes at a time:
  // run(j, next, base) writes base + i slope for i from j to next - 1.
  template <class Run>
  NORB44_HOT void write_runs(Run run) const {
    DoublePair correction = {0.0, 0.0};
    std::uint64_t marked = marked_;
    std::size_t j = 0;
    for (;;) {
      const std::size_t next = marked == 0 ? n_ : static_cast<std::size_t>(std::countr_zero(marked));
      run(j, next, start_ + correction);
      j = next;
      if (marked == 0) break;
      correction += change_[next];
      marked &= marked - 1;
    }
  }

  // Left then right of each sample in turn.
  NORB44_HOT void write(SawsAhead& ahead) const {
    write_runs([&](std::size_t j, std::size_t next, DoublePair base) NORB44_LAMBDA_HOT {
      for (; j < next; ++j) ahead[j] = std::bit_cast<StereoValue>(base + sample_index(j) * slope_);
    });
  }

  // Into two columns, two samples of a column at a time: the same sums,
  // as i and i + 1 are whole numbers in a double either way.
  NORB44_HOT void write(double* left, double* right) const {
    const DoublePair slope_left = {slope_[0], slope_[0]};
    const DoublePair slope_right = {slope_[1], slope_[1]};
    write_runs([&](std::size_t j, std::size_t next, DoublePair base) NORB44_LAMBDA_HOT {
      const DoublePair base_left = {base[0], base[0]};
      const DoublePair base_right = {base[1], base[1]};
      for (; j + 2 <= next; j += 2) {
        const double i = sample_index(j);
        const DoublePair index = DoublePair{i, i} + DoublePair{0.0, 1.0};
        norb44_store_pair(left + j, base_left + index * slope_left);
        norb44_store_pair(right + j, base_right + index * slope_right);
      }
      if (j < next) {
        const DoublePair sums = base + sample_index(j) * slope_;
        left[j] = sums[0];
        right[j] = sums[1];
      }
    });
  }

  // The whole cycles off a phase that is not below 0, exactly: u - floor(u)
  // rounds nothing for u at or above 1, nor below it.
  static double cycle_fraction(double u) { return u - static_cast<double>(static_cast<std::size_t>(u)); }

 private:
  static double sample_index(std::size_t j) { return static_cast<double>(static_cast<std::int64_t>(j)); }

  NORB44_HOT void change_at(std::size_t j, DoublePair d) {
    if (j >= n_) return;
    const std::uint64_t bit = std::uint64_t{1} << j;
    if ((marked_ & bit) != 0) {
      change_[j] += d;
    } else {
      change_[j] = d;
      marked_ |= bit;
    }
  }

  std::size_t n_;
  DoublePair start_{0.0, 0.0};
  DoublePair slope_{0.0, 0.0};
  std::uint64_t marked_ = 0;
  std::array<DoublePair, kRenderChunk> change_;
};

void supersaw_ahead(SignalState& v, const TickConstants& c, const OscillatorSteps& steps,
                    const SawInverses& inverse, std::size_t n, SawsAhead& ahead) {
  SawLines lines(n);
  for (std::size_t i = 0; i < kSupersawVoices; ++i) {
    v.supersaw_phases[i] = lines.add(v.supersaw_phases[i], steps.supersaw[i], steps.supersaw_edge[i], inverse[i],
                                     norb44_load_pair(&c.supersaw_pan_12[2 * i]));
  }
  lines.write(ahead);
  v.supersaw_ahead = ahead.data();
  v.supersaw_ahead_next = 0;
}
#else
NORB44_HOT StereoValue supersaw_vector(SignalState& v, const TickConstants& c, const OscillatorSteps& steps,
                                       double o) {
  return supersaw_scalar(v, c, steps, o);
}
#endif

template <class Voice>
NORB44_HOT StereoValue oscillator1_value(Voice& v, const Norb44PartSettings& p, const TickConstants& c,
                                     const OscillatorSteps& steps, double o) {
  if (c.supersaw) {
    if constexpr (std::is_same_v<Voice, SignalState>) return supersaw_vector(v, c, steps, o);
    return supersaw_scalar(v, c, steps, o);
  }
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
      value = noise_step(v.noise_seed);
      break;
  }
  return {value, value};
}

template <class Voice>
NORB44_HOT double oscillator2_value(Voice& v, const Norb44PartSettings& p, double d2) {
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
      return noise_step(v.noise_seed);
  }
}

enum : std::size_t { kLinkOff = 0, kLinkSync = 1, kLinkRing = 2, kLinkFm = 3 };

// Steps 2 and 4 to 11 of a tick, after the LFO has moved and given l.
template <class Voice>
NORB44_HOT VoiceTick tick_after_lfo(Voice& v, const Norb44PartSettings& p, const TickConstants& c,
                                const OscillatorSteps& steps, double m, double l) {
  if constexpr (std::is_same_v<Voice, SignalState>) {
    if (!v.filter_env_settled) envelope_step(v.filter_env, c.filter_env);
    if (!v.amp_env_settled) envelope_step(v.amp_env, c.amp_env);
  } else {
    envelope_step(v.filter_env, c.filter_env);
    envelope_step(v.amp_env, c.amp_env);
  }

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
  const double n = p.mix_noise > 0.0 ? noise_step(v.noise_seed) * p.mix_noise : 0.0;

  const double a = c.amp_from_envelope ? v.amp_env.level : c.amp_fixed;

  VoiceTick t;
  const double common = n + two * p.mix_osc2;
#if defined(__GNUC__)
  if constexpr (std::is_same_v<Voice, SignalState>) {
    const DoublePair mixed =
        DoublePair{common + p.mix_osc1 * one.left, common + p.mix_osc1 * one.right} * c.mix_inverse;
    t.left = mixed[0];
    t.right = mixed[1];
  } else
#endif
  {
    t.left = (common + p.mix_osc1 * one.left) / c.mix_scale;
    t.right = (common + p.mix_osc1 * one.right) / c.mix_scale;
  }
  t.cutoff_offset = c.key_cutoff + v.filter_env.level * p.f_env * 5.0 + p.lfo_filter * l * 2.0;
  t.amplitude = a * (1.0 - p.lfo_amp * 0.25 * (1.0 - l)) * c.velocity_gain;
  t.pitch = m + c.pitch + p.tuning;
  return t;
}

// A channel's filter coefficients for one cutoff offset (the tick's).
struct ChannelCoefficients {
  double g = 0.0;
  double k = 0.0;
  double a = 0.0;
  double ga = 0.0;  // g·a
};

NORB44_HOT double resonance_k(const Norb44PartSettings& p, double resonance_offset) {
  const double r = floor_then_cap(resonance_offset + p.f_res, 0.0, 1.0);
  return 1.0 / (9.5 * (r * r) + 0.5);
}

NORB44_HOT double cutoff_g(const Norb44PartSettings& p, double rate, double octaves) {
  // The floor first: below about 44.4 Hz the ceiling falls under it and wins.
  const double fc = floor_then_cap(std::exp2(octaves) * p.f_cutoff, 20.0, 0.45 * rate);
  return std::tan(std::numbers::pi * fc / rate);
}

NORB44_HOT ChannelCoefficients channel_coefficients(double g, double k) {
  ChannelCoefficients c;
  c.g = g;
  c.k = k;
  c.a = 1.0 / (g * (g + k) + 1.0);
  c.ga = g * c.a;
  return c;
}

// One channel's stage, or both channels' at once in lanes of a pair.
template <class Value, class Coefficients, class Memory>
NORB44_HOT Value svf_stage(Value x, const Coefficients& c, Memory& m, std::size_t type) {
  const Value bp = c.ga * (x - m.i2) + c.a * m.i1;
  const Value lp = m.i2 + c.g * bp;
  m.i1 = 2.0 * bp - m.i1;
  m.i2 = 2.0 * lp - m.i2;
  if (type == 0) return lp;
  if (type == 1) return bp;
  return x - c.k * bp - lp;
}

NORB44_HOT double filter_channel(double x, const ChannelCoefficients& c, Norb44FilterMemory& first,
                                 Norb44FilterMemory& second, const Norb44PartSettings& p) {
  const double once = svf_stage(x, c, first, p.f_type);
  return p.f_slope ? svf_stage(once, c, second, p.f_type) : once;
}

// One sample into the buses and the running peak, as the block render's
// contract states it.
NORB44_HOT void add_to_buses(double l, double r, double gain_left, double gain_right, float& bus_left,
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


struct FilterInputs {
  std::array<double, kRenderChunk> left;
  std::array<double, kRenderChunk> right;
  std::array<double, kRenderChunk> amplitude;
  std::array<double, kRenderChunk> cutoff_offset;
  // 0 where the chunk's amplitude and cutoff offset stay on their first
  // entries throughout (its envelopes settled, its LFO silent), which are
  // then the only ones written; every bit set otherwise.
  std::size_t level_mask = ~std::size_t{0};
};

#if defined(__GNUC__)
// One stage for both channels at once, lane 0 left and lane 1 right: the
// scalar stage's operations, lane by lane.
struct PairStage {
  DoublePair i1;
  DoublePair i2;
};

struct PairCoefficients {
  DoublePair g;
  DoublePair k;
  DoublePair a;
  DoublePair ga;
};

using SampleCoefficients = PairCoefficients;

// The running peak of a voice's samples, a lane for each channel: one
// comparison a sample instead of two in a chain. Its largest lane at the
// end is the peak of both channels' magnitudes, as taking them one after
// another gives it (a not-a-number replaces neither).
using PeakLanes = DoublePair;

PeakLanes no_peak() { return DoublePair{0.0, 0.0}; }

NORB44_HOT void add_to_peak(PeakLanes& peak, DoublePair out) {
  const DoublePairBits magnitude_bits = {0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull};
  const DoublePair magnitude = lane_from_bits(lane_bits(out) & magnitude_bits);
  peak = norb44_pick(peak < magnitude, magnitude, peak);
}

double peak_of(PeakLanes peak) { return std::max(peak[0], peak[1]); }

struct FilterMemories {
  PairStage first;
  PairStage second;
};
#else
struct SampleCoefficients {
  ChannelCoefficients left;
  ChannelCoefficients right;
};

using FilterMemories = std::array<std::array<Norb44FilterMemory, 2>, 2>;

using PeakLanes = double;

PeakLanes no_peak() { return 0.0; }

double peak_of(PeakLanes peak) { return peak; }
#endif

#if defined(__GNUC__)
// The knots of a chunk whose cutoff moves, and how far apart in octaves
// two knots may be for the samples between to lie on their line.
constexpr std::size_t kKnotSpan = 16;
constexpr double kSpanOctaves = 1.0 / 2048.0;
#endif

// One voice's filter over a block. A chunk's coefficients are worked out
// ahead of its samples, both channels at once with the series 2^x and tan
// and one division for both, for a slowly moving cutoff only at its knots
// (see channel_run), and not at all for a chunk that stays on the last
// cutoff offset; the stages then run without a library call between
// samples, and two voices' stages can share a loop so that their latency
// chains overlap.
class FilterPass {
 public:
  FilterPass(const std::array<std::array<Norb44FilterMemory, 2>, 2>& memories, const Norb44PartSettings& p,
             double rate, double gain_left, double gain_right)
      : p_(p),
        rate_(rate),
        k_left_(resonance_k(p, p.f_l_res)),
        k_right_(resonance_k(p, p.f_r_res)),
        same_cutoffs_(p.f_l_cut == p.f_r_cut),
        type_(p.f_type),
        four_poles_(p.f_slope),
        gain_left_(gain_left),
        gain_right_(gain_right) {
#if defined(__GNUC__)
    k_pair_ = DoublePair{k_left_, k_right_};
    pi_over_rate_ = std::numbers::pi / rate;
    g_floor_ = tan_near(20.0 * pi_over_rate_);
    memories_.first = {DoublePair{memories[0][0].i1, memories[1][0].i1},
                       DoublePair{memories[0][0].i2, memories[1][0].i2}};
    memories_.second = {DoublePair{memories[0][1].i1, memories[1][1].i1},
                        DoublePair{memories[0][1].i2, memories[1][1].i2}};
#else
    memories_ = memories;
#endif
  }

  void store(std::array<std::array<Norb44FilterMemory, 2>, 2>& memories) const {
#if defined(__GNUC__)
    memories[0][0] = {memories_.first.i1[0], memories_.first.i2[0]};
    memories[1][0] = {memories_.first.i1[1], memories_.first.i2[1]};
    memories[0][1] = {memories_.second.i1[0], memories_.second.i2[0]};
    memories[1][1] = {memories_.second.i1[1], memories_.second.i2[1]};
#else
    memories = memories_;
#endif
  }

  // `twin`, when given, is another voice's pass whose chunk of `twin_n`
  // samples of `twin_in` was just prepared: where it worked out the
  // coefficients from the same inputs, they are taken from it.
  void prepare(const FilterInputs& in, std::size_t n, const FilterPass* twin = nullptr,
               const FilterInputs* twin_in = nullptr, std::size_t twin_n = 0) {
    if (n == 0) {
      coefficients_[0] = current_;
      index_mask_ = 0;
      return;
    }
    const double first = in.cutoff_offset[0];
    std::size_t i = in.level_mask == 0 ? n : 1;
    while (i < n && in.cutoff_offset[i] == first) ++i;
    // A chunk on one cutoff, as a held note's is once its filter envelope
    // has settled: every sample reads the first entry.
    const bool one_offset = i == n;
    if (one_offset && first == last_offset_) {
      coefficients_[0] = current_;
      index_mask_ = 0;
      return;
    }
    if (twin != nullptr && !same_coefficients_as(*twin)) twin_n = 0;
    if (n <= twin_n && same_offsets(in, *twin_in, n)) {
      index_mask_ = twin->index_mask_;
      const std::size_t count = index_mask_ == 0 ? 1 : n;
      for (std::size_t j = 0; j < count; ++j) coefficients_[j] = twin->coefficients_[j];
    } else {
      index_mask_ = one_offset ? 0 : ~std::size_t{0};
      compute(in, one_offset ? 1 : n);
    }
    last_offset_ = in.cutoff_offset[(n - 1) & in.level_mask];
    current_ = coefficients_[(n - 1) & index_mask_];
  }

  // Sample i of the chunk just prepared through the stages, scaled by the
  // amplitude and the gains, into `bus_left`/`bus_right` and the peak.
  // The memories live in the caller's `m` over the loop.
  NORB44_HOT void sample(FilterMemories& m, const FilterInputs& in, std::size_t i, float& bus_left,
                         float& bus_right, PeakLanes& peak) const {
#if defined(__GNUC__)
    const PairCoefficients& c = coefficients_[i & index_mask_];
    const DoublePair x = {in.left[i], in.right[i]};
    DoublePair y = svf_stage(x, c, m.first, type_);
    if (four_poles_) y = svf_stage(y, c, m.second, type_);
    const double level = in.amplitude[i & in.level_mask];
    const DoublePair amplitude = {level, level};
    const DoublePair gains = {gain_left_, gain_right_};
    const DoublePair out = y * amplitude * gains;
    bus_left += static_cast<float>(out[0]);
    bus_right += static_cast<float>(out[1]);
    add_to_peak(peak, out);
#else
    const SampleCoefficients& c = coefficients_[i & index_mask_];
    const double level = in.amplitude[i & in.level_mask];
    const double l = filter_channel(in.left[i], c.left, m[0][0], m[0][1], p_) * level;
    const double r = filter_channel(in.right[i], c.right, m[1][0], m[1][1], p_) * level;
    add_to_buses(l, r, gain_left_, gain_right_, bus_left, bus_right, peak);
#endif
  }

  FilterMemories memories_;

 private:
  // Whether one cutoff offset gives both passes the same coefficients: the
  // two parts' voices of one key (DUAL) play the same filter settings and
  // envelope, so their offsets move together sample by sample.
  bool same_coefficients_as(const FilterPass& other) const {
    const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    return same(rate_, other.rate_) && same(p_.f_cutoff, other.p_.f_cutoff) && same(p_.f_l_cut, other.p_.f_l_cut) &&
           same(p_.f_r_cut, other.p_.f_r_cut) && same(k_left_, other.k_left_) && same(k_right_, other.k_right_);
  }

  static bool same_offsets(const FilterInputs& a, const FilterInputs& b, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
      if (std::bit_cast<std::uint64_t>(a.cutoff_offset[j & a.level_mask]) !=
          std::bit_cast<std::uint64_t>(b.cutoff_offset[j & b.level_mask])) {
        return false;
      }
    }
    return true;
  }

#if defined(__GNUC__)
  // cutoff_g's g and channel_coefficients' a of one channel, for the
  // cutoff offsets in the lanes (two samples at once), the bounds as the
  // same comparisons.
  template <class T>
  NORB44_HOT void channel_near(T offsets, double cut, double k, T& g_out, T& a_out) const {
    const T raw = exp2_near(offsets + cut) * p_.f_cutoff;
    const T lowest = lane_splat(20.0, raw);
    const T highest = lane_splat(0.45 * rate_, raw);
    const T floored = lowest < raw ? raw : lowest;
    const T fc = highest < floored ? highest : floored;
    const T g = tan_near(fc * pi_over_rate_);
    g_out = g;
    a_out = 1.0 / (g * (g + k) + 1.0);
  }

  // One channel's g and a for samples from..to - 1 of the chunk, two at a
  // time.
  void channel_exact(const FilterInputs& in, std::size_t from, std::size_t to, double cut, double k, double* g,
                     double* a) const {
    std::size_t j = from;
    for (; j + 2 <= to; j += 2) {
      DoublePair gs;
      DoublePair as;
      channel_near(norb44_load_pair(&in.cutoff_offset[j]), cut, k, gs, as);
      norb44_store_pair(&g[j], gs);
      norb44_store_pair(&a[j], as);
    }
    if (j < to) channel_near(in.cutoff_offset[j], cut, k, g[j], a[j]);
  }

  // The samples between knots s and e (whose g and a are worked out) as
  // points on the line through the knots' g and a, taken along the cutoff
  // offset, where the offsets move little enough for that: all of them
  // within the knots' (no turn between), no more than kSpanOctaves apart,
  // and the cutoff inside its bounds and at most a quarter of the rate
  // (g <= 1). There g's curvature over the octaves is at most about twice
  // g, so the line is off by a few parts in 1e8 of g at most, and a's by
  // as little. False, with nothing written, where it does not hold.
  bool channel_line(const FilterInputs& in, std::size_t s, std::size_t e, double* g, double* a) const {
    const double o0 = in.cutoff_offset[s];
    const double o1 = in.cutoff_offset[e];
    if (!(std::fabs(o1 - o0) <= kSpanOctaves) || o1 == o0) return false;
    if (!(g[s] > g_floor_ && g[s] <= 1.0 && g[e] > g_floor_ && g[e] <= 1.0)) return false;
    const double lo = std::min(o0, o1);
    const double hi = std::max(o0, o1);
    bool inside = true;
    for (std::size_t j = s + 1; j < e; ++j) inside &= in.cutoff_offset[j] >= lo && in.cutoff_offset[j] <= hi;
    if (!inside) return false;
    const double per_octave = 1.0 / (o1 - o0);
    const double g0 = g[s];
    const double a0 = a[s];
    const double dg = g[e] - g0;
    const double da = a[e] - a0;
    for (std::size_t j = s + 1; j < e; ++j) {
      const double t = (in.cutoff_offset[j] - o0) * per_octave;
      g[j] = g0 + dg * t;
      a[j] = a0 + da * t;
    }
    return true;
  }

  // One channel's g and a for the chunk's n samples. While the cutoff
  // offset moves (an envelope on its way), the formulas run at every
  // kKnotSpan-th sample and the last, and the samples between lie on the
  // line through them where channel_line allows, else get their own.
  void channel_run(const FilterInputs& in, std::size_t n, double cut, double k, double* g, double* a) const {
    if (n <= kKnotSpan) {
      channel_exact(in, 0, n, cut, k, g, a);
      return;
    }
    // The knots hang on their offsets alone: all of them first, two at a
    // time in the lanes of a pair, then the samples between.
    std::array<std::size_t, kRenderChunk / kKnotSpan + 2> knots{};
    std::size_t count = 0;
    for (std::size_t s = 0; s + 1 < n; s = std::min(s + kKnotSpan, n - 1)) knots[count++] = s;
    knots[count++] = n - 1;
    std::size_t j = 0;
    for (; j + 2 <= count; j += 2) {
      const std::size_t u = knots[j];
      const std::size_t v = knots[j + 1];
      DoublePair gs;
      DoublePair as;
      channel_near(DoublePair{in.cutoff_offset[u], in.cutoff_offset[v]}, cut, k, gs, as);
      g[u] = gs[0];
      g[v] = gs[1];
      a[u] = as[0];
      a[v] = as[1];
    }
    if (j < count) channel_near(in.cutoff_offset[knots[j]], cut, k, g[knots[j]], a[knots[j]]);
    for (std::size_t i = 0; i + 1 < count; ++i) {
      const std::size_t s = knots[i];
      const std::size_t e = knots[i + 1];
      if (!channel_line(in, s, e, g, a)) channel_exact(in, s + 1, e, cut, k, g, a);
    }
  }

  // Both channels' coefficients for the chunk: the left's, and the right's
  // the same where its cutoff and resonance offsets are the left's.
  void compute(const FilterInputs& in, std::size_t n) {
    alignas(16) std::array<double, kRenderChunk> g_left;
    alignas(16) std::array<double, kRenderChunk> a_left;
    alignas(16) std::array<double, kRenderChunk> g_right;
    alignas(16) std::array<double, kRenderChunk> a_right;
    channel_run(in, n, p_.f_l_cut, k_left_, g_left.data(), a_left.data());
    const bool one_channel = same_cutoffs_ && k_left_ == k_right_;
    if (!one_channel) channel_run(in, n, p_.f_r_cut, k_right_, g_right.data(), a_right.data());
    const double* const gr = one_channel ? g_left.data() : g_right.data();
    const double* const ar = one_channel ? a_left.data() : a_right.data();
    for (std::size_t j = 0; j < n; ++j) {
      const DoublePair g = {g_left[j], gr[j]};
      const DoublePair a = {a_left[j], ar[j]};
      coefficients_[j] = {g, k_pair_, a, g * a};
    }
  }
#else
  void compute(const FilterInputs& in, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) coefficients_[j] = coefficients_for(in.cutoff_offset[j]);
  }

  SampleCoefficients coefficients_for(double offset) const {
    const double g_left = cutoff_g(p_, rate_, p_.f_l_cut + offset);
    const double g_right = same_cutoffs_ ? g_left : cutoff_g(p_, rate_, p_.f_r_cut + offset);
    const ChannelCoefficients left = channel_coefficients(g_left, k_left_);
    // Equal inputs give equal coefficients: one division saved.
    const ChannelCoefficients right =
        same_cutoffs_ && k_left_ == k_right_ ? left : channel_coefficients(g_right, k_right_);
    return {left, right};
  }
#endif

  const Norb44PartSettings& p_;
  double rate_;
  double k_left_;
  double k_right_;
  bool same_cutoffs_;
  std::size_t type_;
  bool four_poles_;
  double gain_left_;
  double gain_right_;
#if defined(__GNUC__)
  DoublePair k_pair_{};
  double pi_over_rate_ = 0.0;
  double g_floor_ = 0.0;  // g at the cutoff's floor
#endif
  double last_offset_ = std::numeric_limits<double>::quiet_NaN();
  SampleCoefficients current_{};
  std::array<SampleCoefficients, kRenderChunk> coefficients_;
  std::size_t index_mask_ = 0;
};

// `n` prepared samples of one voice's filter into its buses.
void filter_run(FilterPass& f, const FilterInputs& in, std::size_t n, std::span<float> bus_left,
                std::span<float> bus_right, PeakLanes& peak) {
  FilterMemories m = f.memories_;
  for (std::size_t i = 0; i < n; ++i) f.sample(m, in, i, bus_left[i], bus_right[i], peak);
  f.memories_ = m;
}

// Everything of one voice's block render before its filter, a chunk of
// ticks at a time.
struct TickPass {
  TickPass(const PoolVoice& voice, const Norb44PartSettings& settings, double rate)
      : p(settings), c(tick_constants(voice, settings, rate, true)), state(signal_state(voice)) {
    // The LFO's value reaches the sound only through its three amounts; at
    // nothing each product is a zero (of either sign), which leaves every
    // sum, exp2 and tan as it was, as long as the value itself is finite: a
    // finite phase and step, and a held value that is a number.
    const bool lfo_finite = std::fabs(voice.lfo_phase) <= 1e9 && std::fabs(c.lfo_step) <= 1e9 &&
                            (p.lfo_wave < 4 || std::isfinite(voice.lfo_held));
    lfo_pitch_still = lfo_finite && p.lfo_pitch == 0.0;
    lfo_silent = lfo_pitch_still && p.lfo_filter == 0.0 && p.lfo_amp == 0.0;
    if (lfo_pitch_still) steps = oscillator_steps(c, p, pitch_movement(c, p, 0.0));
    // With the steps still, no FM and no oscillator drawing noise, the
    // tick's pieces hang on one another only one way (the LFO and the
    // envelopes into the levels, oscillator 1's wraps into the sync,
    // both oscillators into the mix), so a chunk can run piece by piece.
    by_columns = lfo_pitch_still && p.osc2_link != kLinkFm && p.osc1_wave != 5 && p.osc2_wave < 4;
#if defined(__GNUC__)
    if (lfo_pitch_still && c.supersaw) saw_inverse = saw_inverses(steps);
    // Saws alone, neither linked nor with noise: the mixer's inputs are a
    // sum of saws, one line over the chunk with its wraps corrected.
    by_lines = by_columns && p.osc2_link != kLinkSync && p.osc2_link != kLinkRing && !(p.mix_noise > 0.0) &&
               (c.supersaw || p.osc1_wave == 0) && p.osc2_wave == 0;
    if (by_lines) {
      const double one = p.mix_osc1 * c.mix_inverse;
      const double two = p.mix_osc2 * c.mix_inverse;
      for (std::size_t i = 0; i < kSupersawVoices; ++i) {
        line.supersaw_pan[i] = norb44_load_pair(&c.supersaw_pan_12[2 * i]) * DoublePair{one, one};
      }
      line.osc1_pan = DoublePair{one, one};
      line.osc2_pan = DoublePair{two, two};
      line.d1_inverse = 1.0 / steps.d1;
      line.d2_inverse = 1.0 / steps.d2;
    }
#endif
  }

  // A chunk of `n` samples: begin, its ticks (each sample's in order, or
  // the columns), end.
  void begin(FilterInputs& in, std::size_t n) {
    state.filter_env_settled = envelope_settled(state.filter_env, c.filter_env);
    state.amp_env_settled = envelope_settled(state.amp_env, c.amp_env);
    levels_still = lfo_silent && state.filter_env_settled && state.amp_env_settled;
    in.level_mask = levels_still ? 0 : ~std::size_t{0};
#if defined(__GNUC__)
    lines_chunk = by_lines && state.osc1_phase >= 0.0 && state.osc1_phase < 1.0 && state.osc2_phase >= 0.0 &&
                  state.osc2_phase < 1.0 && (!c.supersaw || state.phases_in_cycle);
    if (!lines_chunk && c.supersaw && lfo_pitch_still && p.osc2_link != kLinkFm && state.phases_in_cycle) {
      supersaw_ahead(state, c, steps, saw_inverse, n, saws_ahead);
    }
#endif
    (void)n;
  }

  // Sample i of the chunk, on `s`: the chunk's copy of the state, in a
  // local of the caller's that nothing else can reach, so that its values
  // stay in registers from sample to sample.
  NORB44_HOT void tick(SignalState& s, FilterInputs& in, std::size_t i) {
    lfo_advance(s, c.lfo_step);
    const double l = lfo_silent ? 0.0 : lfo_value(s, p.lfo_wave);
    double m = 0.0;
    if (lfo_pitch_still) {
      m = pitch_movement(c, p, 0.0);
    } else {
      m = pitch_movement(c, p, l);
      steps = oscillator_steps(c, p, m);
    }
    const VoiceTick t = tick_after_lfo(s, p, c, steps, m, l);
    in.left[i] = t.left;
    in.right[i] = t.right;
    if (!levels_still || i == 0) {
      in.amplitude[i] = t.amplitude;
      in.cutoff_offset[i] = t.cutoff_offset;
    }
  }

  void end() {
    state.supersaw_ahead = nullptr;
    levels_ahead = false;
  }

  // Whether both envelopes decay (or hold) throughout the chunk and one of
  // them still moves, with the LFO silent: their steps are then the same
  // operation on the level every sample, and the levels can be worked out
  // ahead of the ticks (decays_ahead).
  bool decaying() const {
    return by_columns && lfo_silent && state.filter_env.stage == 2 && state.amp_env.stage == 2 &&
           !(state.filter_env_settled && state.amp_env_settled);
  }

  // The chunk's n ticks (between begin and end) in two loops over all of
  // its samples, the sound's and then the levels': each loop holds its
  // state in registers and decides its waves once. Every sample's values
  // come from the same operations in the same order as in tick.
  void columns(FilterInputs& in, std::size_t n) {
    SignalState s = state;
    alignas(16) std::array<double, kRenderChunk> lfo;
    if (s.filter_env_settled && s.amp_env_settled) {
      mix_column<false>(s, in, lfo.data(), n);
      const std::size_t count = levels_still ? std::min<std::size_t>(n, 1) : n;
      std::fill_n(in.cutoff_offset.begin(), count, s.filter_env.level);
      std::fill_n(in.amplitude.begin(), count, s.amp_env.level);
      levels(in, lfo.data(), n);
    } else if (levels_ahead) {
      mix_column<false>(s, in, lfo.data(), n);
    } else {
      mix_column<true>(s, in, lfo.data(), n);
    }
    state = s;
  }

  void run(FilterInputs& in, std::size_t n) {
    begin(in, n);
    if (by_columns) {
      columns(in, n);
    } else {
      samples(in, n);
    }
    end();
  }

  // The chunk's n ticks sample by sample, on a copy of the state in a local.
  void samples(FilterInputs& in, std::size_t n) {
    SignalState s = state;
    for (std::size_t i = 0; i < n; ++i) tick(s, in, i);
    state = s;
  }

  // The LFO, the envelopes, both oscillators (oscillator 2's phase reset
  // where oscillator 1's wrapped, under sync) and the mixer in one loop,
  // their chains from sample to sample side by side, each oscillator's
  // wave chosen once. Without FM oscillator 1's read offset is zero. While
  // an envelope moves (`Moving`), the sample's levels go into their
  // columns here, from the envelopes' steps; settled, they are left to the
  // caller.
  template <bool Moving, class Wave1, class Wave2>
  NORB44_HOT void mix_loop(SignalState& s, FilterInputs& in, double* lfo, std::size_t n, Wave1 wave1,
                           Wave2 wave2) const {
    struct {
      double lfo_phase;
      double lfo_held;
      std::uint32_t lfo_random;
    } v{s.lfo_phase, s.lfo_held, s.lfo_random};
    const double o = 0.0;
    const double d1 = steps.d1;
    const double d2 = steps.d2;
    const bool sync = p.osc2_link == kLinkSync;
    const bool ring = p.osc2_link == kLinkRing;
    Norb44Envelope filter_env = s.filter_env;
    Norb44Envelope amp_env = s.amp_env;
    const LevelTerms terms = level_terms();
    const bool filter_env_settled = s.filter_env_settled;
    const bool amp_env_settled = s.amp_env_settled;
    double phase1 = s.osc1_phase;
    double phase2 = s.osc2_phase;
    double last = s.osc2_last;
    std::uint32_t seed = s.noise_seed;
    for (std::size_t i = 0; i < n; ++i) {
      lfo_advance(v, c.lfo_step);
      lfo[i] = lfo_silent ? 0.0 : lfo_value(v, p.lfo_wave);
      if constexpr (Moving) {
        if (!filter_env_settled) envelope_step(filter_env, c.filter_env);
        if (!amp_env_settled) envelope_step(amp_env, c.amp_env);
        terms.put(in, i, filter_env.level, amp_env.level, lfo[i]);
      }
      if constexpr (!std::is_same_v<Wave1, OscillatorsAsLines>) {
        const StereoValue one = wave1(i, norb44_frac(phase1 + o));
        const bool wrapped = phase1 + d1 >= 1.0;
        phase1 = norb44_frac(phase1 + d1);
        if (sync && wrapped) phase2 = 0.0;
        const double y = wave2(phase2);
        phase2 = norb44_frac(phase2 + d2);
        last = y;
        double two = y;
        if (ring) two = (one.left + one.right) * 0.5 * y * 1.5 * p.osc2_depth + (1.0 - p.osc2_depth) * y;
        const double noise = p.mix_noise > 0.0 ? noise_step(seed) * p.mix_noise : 0.0;
        const double common = noise + two * p.mix_osc2;
#if defined(__GNUC__)
        const DoublePair mixed =
            DoublePair{common + p.mix_osc1 * one.left, common + p.mix_osc1 * one.right} * c.mix_inverse;
        in.left[i] = mixed[0];
        in.right[i] = mixed[1];
#else
        in.left[i] = (common + p.mix_osc1 * one.left) / c.mix_scale;
        in.right[i] = (common + p.mix_osc1 * one.right) / c.mix_scale;
#endif
      }
    }
    s.lfo_phase = v.lfo_phase;
    s.lfo_held = v.lfo_held;
    s.lfo_random = v.lfo_random;
    s.filter_env = filter_env;
    s.amp_env = amp_env;
    s.osc1_phase = phase1;
    s.osc2_phase = phase2;
    s.osc2_last = last;
    s.noise_seed = seed;
  }

  // Oscillator 2's wave for the loop, given oscillator 1's.
  template <bool Moving, class Wave1>
  void mix_column(SignalState& s, FilterInputs& in, double* lfo, std::size_t n, Wave1 wave1) const {
    const double d2 = steps.d2;
    switch (p.osc2_wave) {
      case 0:
        mix_loop<Moving>(s, in, lfo, n, wave1, [&](double t) { return saw_value(t, d2); });
        break;
      case 1:
        mix_loop<Moving>(s, in, lfo, n, wave1, [&](double t) { return pulse_value(t, 0.5, d2); });
        break;
      case 2:
        mix_loop<Moving>(s, in, lfo, n, wave1, [&](double t) { return 1.0 - 4.0 * std::fabs(t - 0.5); });
        break;
      default:
        mix_loop<Moving>(s, in, lfo, n, wave1, [&](double t) { return std::sin(kTwoPi * t); });
        break;
    }
  }

  // Oscillator 1's wave for the loop: the supersaw's values worked out
  // ahead, or one of the plain waves, the same on both sides.
  template <bool Moving>
  void mix_column(SignalState& s, FilterInputs& in, double* lfo, std::size_t n) {
#if defined(__GNUC__)
    if (lines_chunk) {
      oscillator_lines(s, in, n);
      mix_loop<Moving>(s, in, lfo, n, OscillatorsAsLines{}, OscillatorsAsLines{});
      return;
    }
#endif
    const double d1 = steps.d1;
    const auto same = [](double x) { return StereoValue{x, x}; };
    if (c.supersaw) {
      if (s.supersaw_ahead != nullptr) {
        const StereoValue* const ahead = s.supersaw_ahead + s.supersaw_ahead_next;
        s.supersaw_ahead_next += n;
        mix_column<Moving>(s, in, lfo, n, [ahead](std::size_t i, double) { return ahead[i]; });
      } else {
        // The saws one sample at a time: they move only their own phases,
        // which the loop leaves alone.
        mix_column<Moving>(s, in, lfo, n, [&](std::size_t, double) { return supersaw_vector(s, c, steps, 0.0); });
      }
      return;
    }
    switch (p.osc1_wave) {
      case 0:
        mix_column<Moving>(s, in, lfo, n, [&](std::size_t, double t) { return same(saw_value(t, d1)); });
        break;
      case 1:
      case 2: {
        const double w = c.pulse_width;
        mix_column<Moving>(s, in, lfo, n, [&](std::size_t, double t) { return same(pulse_value(t, w, d1)); });
        break;
      }
      case 3:
        mix_column<Moving>(s, in, lfo, n, [&](std::size_t, double t) { return same(1.0 - 4.0 * std::fabs(t - 0.5)); });
        break;
      default:
        mix_column<Moving>(s, in, lfo, n, [&](std::size_t, double t) { return same(std::sin(kTwoPi * t)); });
        break;
    }
  }

#if defined(__GNUC__)
  // The mixer's inputs for the chunk as lines: the saws' phases and
  // oscillator 2's last value move on as the ticks would move them.
  void oscillator_lines(SignalState& s, FilterInputs& in, std::size_t n) const {
    SawLines lines(n);
    if (c.supersaw) {
      for (std::size_t i = 0; i < kSupersawVoices; ++i) {
        s.supersaw_phases[i] = lines.add(s.supersaw_phases[i], steps.supersaw[i], steps.supersaw_edge[i],
                                         saw_inverse[i], line.supersaw_pan[i]);
      }
      s.osc1_phase = SawLines::cycle_fraction(s.osc1_phase + static_cast<double>(n) * steps.d1);
    } else {
      s.osc1_phase = lines.add(s.osc1_phase, steps.d1, 1.0 - steps.d1, line.d1_inverse, line.osc1_pan);
    }
    if (n > 0) {
      const double last = SawLines::cycle_fraction(s.osc2_phase + static_cast<double>(n - 1) * steps.d2);
      s.osc2_last = saw_value(last, steps.d2);
    }
    s.osc2_phase = lines.add(s.osc2_phase, steps.d2, 1.0 - steps.d2, line.d2_inverse, line.osc2_pan);
    lines.write(in.left.data(), in.right.data());
  }
#endif

  // What a sample's levels are made from: the settings in locals, which
  // the stores into the columns could otherwise be stores into, so that a
  // loop would reload them sample by sample.
  struct LevelTerms {
    bool from_envelope;
    double fixed;
    double key_cutoff;
    double f_env;
    double lfo_filter;
    double lfo_amp;
    double velocity_gain;

    // Sample i's cutoff offset and amplitude from the envelopes' levels and
    // the LFO's value l.
    NORB44_HOT void put(FilterInputs& in, std::size_t i, double filter_level, double amp_level, double l) const {
      const double a = from_envelope ? amp_level : fixed;
      in.cutoff_offset[i] = key_cutoff + filter_level * f_env * 5.0 + lfo_filter * l * 2.0;
      in.amplitude[i] = a * (1.0 - lfo_amp * 0.25 * (1.0 - l)) * velocity_gain;
    }
  };

  LevelTerms level_terms() const {
    return {c.amp_from_envelope, c.amp_fixed, c.key_cutoff, p.f_env, p.lfo_filter, p.lfo_amp, c.velocity_gain};
  }

  // The chunk's levels, from the envelopes' levels in the columns and the
  // LFO.
  void levels(FilterInputs& in, const double* lfo, std::size_t n) const {
    const std::size_t count = levels_still ? std::min<std::size_t>(n, 1) : n;
    const LevelTerms terms = level_terms();
    for (std::size_t i = 0; i < count; ++i) terms.put(in, i, in.cutoff_offset[i], in.amplitude[i], lfo[i]);
  }

  const Norb44PartSettings& p;
  TickConstants c;
  SignalState state;
  bool by_columns = false;
  SawsAhead saws_ahead;
  OscillatorSteps steps;
#if defined(__GNUC__)
  SawInverses saw_inverse{};  // while the steps hold still
  bool by_lines = false;
  bool lines_chunk = false;  // this chunk's, set by begin
  // The saws' pans with the mixer's levels in them, and the plain saws'
  // 1/step, for the lines.
  struct {
    std::array<DoublePair, kSupersawVoices> supersaw_pan{};
    DoublePair osc1_pan{};
    DoublePair osc2_pan{};
    double d1_inverse = 0.0;
    double d2_inverse = 0.0;
  } line;
#endif
  bool lfo_pitch_still = false;
  bool lfo_silent = false;
  bool levels_still = false;  // this chunk's, set by begin
  // This chunk's levels are in their columns already, and the state holds
  // the envelopes' levels they end on (see decays_ahead).
  bool levels_ahead = false;
};

// Two voices' ticks for a chunk each (after begin): the voices that can,
// piece by piece; the others side by side, sample by sample, their states
// in locals that nothing else reaches, so that their values stay in
// registers from sample to sample and the two voices' chains overlap.
#if defined(__GNUC__)
// Both voices' decaying envelopes over a chunk of n samples ahead of their
// ticks, and from them the levels in their columns (the LFO silent, its
// value 0): each voice's filter and amp envelope in the lanes of a pair,
// each lane the scalar step's operations. In the oscillators' loop the
// step's chain of a subtraction, a product and a sum set the pace sample
// by sample; here two voices' chains overlap, and the loops that follow run
// at the pace of their own work.
void decays_ahead(TickPass& a, FilterInputs& in_a, TickPass& b, FilterInputs& in_b, std::size_t n) {
  const auto lanes = [](const TickPass& t) {
    return std::array<DoublePair, 3>{
        DoublePair{t.state.filter_env.level, t.state.amp_env.level},
        DoublePair{t.c.filter_env.decay_coefficient, t.c.amp_env.decay_coefficient},
        DoublePair{t.c.filter_env.sustain, t.c.amp_env.sustain}};
  };
  const auto [level_a0, rate_a, sustain_a] = lanes(a);
  const auto [level_b0, rate_b, sustain_b] = lanes(b);
  const TickPass::LevelTerms terms_a = a.level_terms();
  const TickPass::LevelTerms terms_b = b.level_terms();
  DoublePair level_a = level_a0;
  DoublePair level_b = level_b0;
  for (std::size_t i = 0; i < n; ++i) {
    level_a = level_a + rate_a * (sustain_a - level_a);
    level_b = level_b + rate_b * (sustain_b - level_b);
    terms_a.put(in_a, i, level_a[0], level_a[1], 0.0);
    terms_b.put(in_b, i, level_b[0], level_b[1], 0.0);
  }
  a.state.filter_env.level = level_a[0];
  a.state.amp_env.level = level_a[1];
  b.state.filter_env.level = level_b[0];
  b.state.amp_env.level = level_b[1];
  a.levels_ahead = true;
  b.levels_ahead = true;
}
#endif

void pair_ticks(TickPass& a, FilterInputs& in_a, std::size_t n_a, TickPass& b, FilterInputs& in_b,
                std::size_t n_b) {
#if defined(__GNUC__)
  if (n_a == n_b && a.decaying() && b.decaying()) decays_ahead(a, in_a, b, in_b, n_a);
#endif
  if (a.by_columns) a.columns(in_a, n_a);
  if (b.by_columns) b.columns(in_b, n_b);
  if (a.by_columns && b.by_columns) return;
  if (a.by_columns || b.by_columns) {
    TickPass& t = a.by_columns ? b : a;
    t.samples(a.by_columns ? in_b : in_a, a.by_columns ? n_b : n_a);
    return;
  }
  SignalState state_a = a.state;
  SignalState state_b = b.state;
  const std::size_t both = std::min(n_a, n_b);
  for (std::size_t i = 0; i < both; ++i) {
    a.tick(state_a, in_a, i);
    b.tick(state_b, in_b, i);
  }
  for (std::size_t i = both; i < n_a; ++i) a.tick(state_a, in_a, i);
  for (std::size_t i = both; i < n_b; ++i) b.tick(state_b, in_b, i);
  a.state = state_a;
  b.state = state_b;
}

}  // namespace

double poly_blep(double t, double dt) { return blep_residual(t, dt); }

double norb44_noise_sample(std::uint32_t& state) { return noise_step(state); }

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
  auto& m = memories[channel == 0 ? 0 : 1];
  return filter_channel(input, c, m[0], m[1], settings);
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
  if (exact_formulas()) {
    return norb44_voice_render_reference(voice, settings, sample_rate, frames, gain_left, gain_right, bus_left,
                                         bus_right);
  }
  frames = usable_frames(frames, bus_left, bus_right);
  const double rate = usable_rate(sample_rate);
  TickPass ticks(voice, settings, rate);
  FilterPass filter(voice.filter, settings, rate, gain_left, gain_right);
  PeakLanes peak = no_peak();
  for (std::size_t start = 0; start < frames; start += kRenderChunk) {
    const std::size_t n = std::min(kRenderChunk, frames - start);
    FilterInputs in;
    ticks.run(in, n);
    filter.prepare(in, n);
    filter_run(filter, in, n, bus_left.subspan(start, n), bus_right.subspan(start, n), peak);
  }
  store_signal_state(ticks.state, voice);
  filter.store(voice.filter);
  voice.peak = peak_of(peak);
  return voice.peak;
}

void norb44_voice_render_pair(const Norb44VoiceRender& first, const Norb44VoiceRender& second,
                              double sample_rate, std::size_t frames) {
#if defined(__GNUC__)
  if (exact_formulas()) {
    for (const Norb44VoiceRender* r : {&first, &second}) {
      norb44_voice_render_reference(r->voice, r->settings, sample_rate, frames, r->gain_left, r->gain_right,
                                    r->bus_left, r->bus_right);
    }
    return;
  }
  const std::size_t frames_a = usable_frames(frames, first.bus_left, first.bus_right);
  const std::size_t frames_b = usable_frames(frames, second.bus_left, second.bus_right);
  const double rate = usable_rate(sample_rate);
  TickPass ticks_a(first.voice, first.settings, rate);
  TickPass ticks_b(second.voice, second.settings, rate);
  FilterPass filter_a(first.voice.filter, first.settings, rate, first.gain_left, first.gain_right);
  FilterPass filter_b(second.voice.filter, second.settings, rate, second.gain_left, second.gain_right);
  PeakLanes peak_a = no_peak();
  PeakLanes peak_b = no_peak();
  const auto chunk_at = [](std::size_t start, std::size_t all) {
    return start < all ? std::min(kRenderChunk, all - start) : std::size_t{0};
  };
  for (std::size_t start = 0; start < std::max(frames_a, frames_b); start += kRenderChunk) {
    const std::size_t n_a = chunk_at(start, frames_a);
    const std::size_t n_b = chunk_at(start, frames_b);
    FilterInputs in_a;
    FilterInputs in_b;
    // The two voices' ticks side by side as well: their envelopes' and
    // phases' chains from sample to sample overlap.
    ticks_a.begin(in_a, n_a);
    ticks_b.begin(in_b, n_b);
    const std::size_t both = std::min(n_a, n_b);
    pair_ticks(ticks_a, in_a, n_a, ticks_b, in_b, n_b);
    ticks_a.end();
    ticks_b.end();
    filter_a.prepare(in_a, n_a);
    filter_b.prepare(in_b, n_b, &filter_a, &in_a, n_a);
    float* const left_a = first.bus_left.data() + start;
    float* const right_a = first.bus_right.data() + start;
    float* const left_b = second.bus_left.data() + start;
    float* const right_b = second.bus_right.data() + start;
    // Both voices' stages in one loop. Two voices of a part share their
    // buses: the first one's sample goes in before the second's, as when
    // the two render one after the other.
    FilterMemories m_a = filter_a.memories_;
    FilterMemories m_b = filter_b.memories_;
    for (std::size_t i = 0; i < both; ++i) {
      filter_a.sample(m_a, in_a, i, left_a[i], right_a[i], peak_a);
      filter_b.sample(m_b, in_b, i, left_b[i], right_b[i], peak_b);
    }
    for (std::size_t i = both; i < n_a; ++i) filter_a.sample(m_a, in_a, i, left_a[i], right_a[i], peak_a);
    for (std::size_t i = both; i < n_b; ++i) filter_b.sample(m_b, in_b, i, left_b[i], right_b[i], peak_b);
    filter_a.memories_ = m_a;
    filter_b.memories_ = m_b;
  }
  store_signal_state(ticks_a.state, first.voice);
  store_signal_state(ticks_b.state, second.voice);
  filter_a.store(first.voice.filter);
  filter_b.store(second.voice.filter);
  first.voice.peak = peak_of(peak_a);
  second.voice.peak = peak_of(peak_b);
#else
  for (const Norb44VoiceRender* r : {&first, &second}) {
    norb44_voice_render(r->voice, r->settings, sample_rate, frames, r->gain_left, r->gain_right, r->bus_left,
                        r->bus_right);
  }
#endif
}

}  // namespace engine
