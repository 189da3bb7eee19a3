#pragma once
// Band-limited oscillator waves the synthesizer voices share. They are
// plain functions of a phase in cycles: the caller owns and advances every
// phase (except the supersaw's, which it advances itself) and may pass
// phases outside [0, 1) or multiples of one without wrapping them. The
// step dt (frequency / rate) sets the width of the edge smoothing; 0 or
// less gives the naive wave. The smoothing assumes dt <= 0.5.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace engine {

// The phase reduced into [0, 1).
inline double wrap_phase(double phase) {
  // The same single rounding as the floating remainder lifted by 1 when
  // negative, without the cost of fmod.
  const double p = phase - std::floor(phase);
  // A tiny negative phase rounds up to exactly 1 when lifted.
  return p < 1.0 ? p : 0.0;
}

// The polyBLEP residual of a rising edge of height 2 at phase 0, seen at
// the reduced phase t: -1 at the edge rising to 0 one step after it, and 0
// one step before it rising to 1 at it; 0 elsewhere and for dt <= 0.
inline double polyblep_correction(double t, double dt) {
  if (!(dt > 0.0)) return 0.0;
  if (t < dt) {
    const double x = t / dt;
    return 2.0 * x - x * x - 1.0;
  }
  if (t > 1.0 - dt) {
    const double x = (t - 1.0) / dt;
    return x * x + 2.0 * x + 1.0;
  }
  return 0.0;
}

// The smoothed rising saw 2p - 1 at a phase p already in [0, 1).
inline double polyblep_saw(double p, double dt) { return 2.0 * p - 1.0 - polyblep_correction(p, dt); }

// The smoothed pulse, +1 while p < width, else -1, at a phase p already in
// [0, 1); the caller holds the width to its range. The distance past the
// falling edge is taken from the same comparison as the level: formed as
// (p + 1 - width) mod 1 it can round to just below 1 at p == width, and
// the sample there would come out -2.
inline double polyblep_pulse(double p, double dt, double width) {
  const bool high = p < width;
  const double past_fall = high ? p - width + 1.0 : p - width;
  return (high ? 1.0 : -1.0) + polyblep_correction(p, dt) - polyblep_correction(past_fall, dt);
}

// Wave codes: 0 triangle (-1 at phase 0), 1 ramp-triangle, 2 falling saw,
// 3 rising saw, 4 square, 5 and above a pulse high for 15 % of the cycle.
double polyblep_wave(std::uint64_t wave, double phase, double dt);

// Wave codes: 0 triangle, 1 rising saw, 2 pulse of `width` (held to
// 0.05..0.95), 3 and above a square (width ignored).
double polyblep_wave_pw(std::uint64_t wave, double phase, double dt, double width);

// What an oscillator with optional wave switches sounds.
struct OscillatorShape {
  std::uint64_t wave = 0;  // the polyblep_wave_pw code, read in mode 2
  // 2: `wave` decides; odd: the saw, with the pulse when `pulse_on`; even:
  // the pulse when `pulse_on`, else silence.
  std::uint8_t mode = 2;
  bool pulse_on = false;
};

// The shape's sound; saw and pulse together are (saw + pulse) x 0.7.
double polyblep_wave_of(const OscillatorShape& shape, double phase, double dt, double width);

// The seven saws in the order of their detune offsets -1, -0.62, -0.25, 0,
// 0.25, 0.62, 1; the fourth is the centre saw.
inline constexpr std::size_t kSupersawCount = 7;
using SupersawPhases = std::array<double, kSupersawCount>;

struct SupersawSample {
  double left = 0.0;
  double right = 0.0;
};

// One stereo sample of the seven saws, advancing their phases. Detune 1
// puts the outer saws 45 cents either side of the centre; mix 0..1 moves
// level from the centre saw to the side saws at constant power; spread 0..1
// pans them out from the centre to hard left and right.
SupersawSample supersaw_tick(SupersawPhases& phases, double frequency_hz, double detune, double mix,
                           double spread, double sample_rate);

// What the tick works out from its detune, mix and spread alone, for a
// caller that ticks many samples at one setting; the tick over it gives
// the same samples as the one above.
struct SupersawSetting {
  std::array<double, kSupersawCount> ratio{};
  std::array<double, kSupersawCount> weight{};
  std::array<double, kSupersawCount> left_gain{};
  std::array<double, kSupersawCount> right_gain{};
};
SupersawSetting supersaw_setting(double detune, double mix, double spread);
SupersawSample supersaw_tick(SupersawPhases& phases, const SupersawSetting& setting, double frequency_hz,
                           double sample_rate);

// The seven saws' phase steps at one frequency, for a caller whose
// frequency holds over many samples: the tick over them gives the same
// samples as the tick that takes the frequency.
using SupersawSteps = std::array<double, kSupersawCount>;
inline SupersawSteps supersaw_steps(const SupersawSetting& setting, double frequency_hz, double usable_rate) {
  SupersawSteps steps{};
  for (std::size_t i = 0; i < kSupersawCount; ++i) {
    // A step that is not a number holds the saw rather than losing its
    // phase for the rest of the voice.
    const double step = setting.ratio[i] * frequency_hz / usable_rate;
    steps[i] = step > 0.0 ? std::min(step, 0.5) : 0.0;
  }
  return steps;
}
inline SupersawSample supersaw_tick(SupersawPhases& phases, const SupersawSetting& setting,
                                    const SupersawSteps& steps) {
  SupersawSample out;
  for (std::size_t i = 0; i < kSupersawCount; ++i) {
    const double dt = steps[i];
    const double ph = phases[i];
    const double c = polyblep_correction(ph, dt);
    const double next = ph + dt;
    phases[i] = next >= 1.0 ? next - 1.0 : next;
    const double v = (2.0 * ph - 1.0 - c) * setting.weight[i];
    out.left += v * setting.left_gain[i];
    out.right += v * setting.right_gain[i];
  }
  return out;
}

}  // namespace engine
