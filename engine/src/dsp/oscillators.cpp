#include "engine/src/dsp/oscillators.h"

#include <algorithm>
#include <numbers>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {

namespace {

// The ramp-triangle falls from +1 at mid-cycle to -1/3 at the wrap, so its
// jump back to -1 is a third of a saw's edge.
constexpr double kRampFall = 2.6666666666666665;
constexpr double kRampEdge = -0.3333333333333333;
constexpr double kNarrowPulse = 0.15;

constexpr std::array<double, kSupersawCount> kSupersawOffsets{-1.0, -0.62, -0.25, 0.0,
                                                              0.25, 0.62,  1.0};
constexpr std::size_t kSupersawCentre = 3;
constexpr double kSupersawCents = 45.0;
constexpr double kQuarterPi = std::numbers::pi / 4.0;

double triangle(double p) { return 1.0 - 4.0 * std::fabs(p - 0.5); }

double pulse_width(double width) { return std::clamp(width, 0.05, 0.95); }

}  // namespace

double polyblep_wave(std::uint64_t wave, double phase, double dt) {
  const double p = wrap_phase(phase);
  switch (wave) {
    case 0:
      return triangle(p);
    case 1: {
      const double naive = p < 0.5 ? 4.0 * p - 1.0 : 1.0 - (p - 0.5) * kRampFall;
      return naive + polyblep_correction(p, dt) * kRampEdge;
    }
    case 2:
      return 1.0 - 2.0 * p + polyblep_correction(p, dt);
    case 3:
      return polyblep_saw(p, dt);
    case 4:
      return polyblep_pulse(p, dt, 0.5);
    default:
      return polyblep_pulse(p, dt, kNarrowPulse);
  }
}

double polyblep_wave_pw(std::uint64_t wave, double phase, double dt, double width) {
  const double p = wrap_phase(phase);
  switch (wave) {
    case 0:
      return triangle(p);
    case 1:
      return polyblep_saw(p, dt);
    case 2:
      return polyblep_pulse(p, dt, pulse_width(width));
    default:
      return polyblep_pulse(p, dt, 0.5);
  }
}

double polyblep_wave_of(const OscillatorShape& shape, double phase, double dt, double width) {
  if (shape.mode == 2) return polyblep_wave_pw(shape.wave, phase, dt, width);
  const double p = wrap_phase(phase);
  if (shape.mode % 2 == 1) {
    const double saw = polyblep_saw(p, dt);
    return shape.pulse_on ? (saw + polyblep_pulse(p, dt, pulse_width(width))) * 0.7 : saw;
  }
  return shape.pulse_on ? polyblep_pulse(p, dt, pulse_width(width)) : 0.0;
}

SupersawSetting supersaw_setting(double detune, double mix, double spread) {
  SupersawSetting s;
  const double side = 0.6 * mix + 0.3;
  const double centre = 1.0 - 0.45 * mix;
  const double norm = 1.0 / std::sqrt(6.0 * side * side + centre * centre);
  // Equal-power pan: both gains are sines of mirrored angles rather than a
  // cosine and a sine, whose values at pi/4 differ in the last bit, so a
  // centred saw is exactly the same on both sides and a hard-panned one
  // exactly silent on the other.
  for (std::size_t i = 0; i <= kSupersawCentre; ++i) {
    const double a = std::clamp(kSupersawOffsets[i] * spread, -1.0, 1.0);
    s.left_gain[i] = std::sin((1.0 - a) * kQuarterPi) * std::numbers::sqrt2;
    s.right_gain[i] = std::sin((1.0 + a) * kQuarterPi) * std::numbers::sqrt2;
    // The offsets are symmetric, so the mirror saw swaps the gains.
    s.left_gain[kSupersawCount - 1 - i] = s.right_gain[i];
    s.right_gain[kSupersawCount - 1 - i] = s.left_gain[i];
  }
  for (std::size_t i = 0; i < kSupersawCount; ++i) {
    s.ratio[i] = std::exp2(detune * kSupersawOffsets[i] * kSupersawCents / 1200.0);
    s.weight[i] = norm * (i == kSupersawCentre ? centre : side);
  }
  return s;
}

SupersawSample supersaw_tick(SupersawPhases& phases, const SupersawSetting& setting, double frequency_hz,
                           double sample_rate) {
  return supersaw_tick(phases, setting, supersaw_steps(setting, frequency_hz, usable_sample_rate(sample_rate)));
}

SupersawSample supersaw_tick(SupersawPhases& phases, double frequency_hz, double detune, double mix,
                           double spread, double sample_rate) {
  return supersaw_tick(phases, supersaw_setting(detune, mix, spread), frequency_hz, sample_rate);
}

}  // namespace engine
