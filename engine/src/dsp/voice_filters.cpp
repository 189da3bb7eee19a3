#include "common/trig.h"
#include "engine/src/dsp/voice_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {

namespace {

using common::kTwoPi;
// Q at resonance 0 and its growth to resonance 1 (0.70710678 x 5.657 = 4).
// Both stay at these digits, not the full 1/sqrt(2): voices were voiced
// against them.
constexpr double kBaseQ = 0.70710678;
constexpr double kQSpan = 5.65685425898476;

// Below a response this small the normalising gain would blow up.
constexpr double kTinyResponse = 1e-12;

// Holds written as max-then-min so that bounds which cross (a rate too low
// for the upper bound to reach the lower) still give a defined value, and a
// NaN input stays NaN.
double hold(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

void biquad_design(VoiceBiquad& section, double cutoff_hz, double q, double sample_rate,
                   std::uint64_t mode) {
  const double sr = usable_sample_rate(sample_rate);
  const double f = hold(cutoff_hz, 1.0, 0.45 * sr);
  const double w0 = kTwoPi * f / sr;
  const double c = std::cos(w0);
  const double s = std::sin(w0);
  const double alpha = s / (2.0 * hold(q, 0.5, 8.0));
  const double a0 = 1.0 + alpha;
  const double a1 = -2.0 * c;
  const double a2 = 1.0 - alpha;

  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double g = 1.0;
  switch (mode % 3) {
    case kBiquadBandPass:
      b0 = alpha;
      b2 = -alpha;
      break;
    case kBiquadLowPass: {
      b0 = (1.0 - c) / 2.0;
      b1 = 1.0 - c;
      b2 = (1.0 - c) / 2.0;
      const double r = (b0 + b1 + b2) / (a0 + a1 + a2);
      if (std::fabs(r) > kTinyResponse) g = 1.0 / r;
      break;
    }
    default: {
      b0 = (1.0 + c) / 2.0;
      b1 = -(1.0 + c);
      b2 = (1.0 + c) / 2.0;
      const double r = (b0 - b1 + b2) / (a0 - a1 + a2);
      if (std::fabs(r) > kTinyResponse) g = 1.0 / r;
      break;
    }
  }
  section.b0 = b0 * g / a0;
  section.b1 = b1 * g / a0;
  section.b2 = b2 * g / a0;
  section.a1 = a1 / a0;
  section.a2 = a2 / a0;
}

BiquadPairOutput biquad_pair_tick(VoiceBiquadPair& pair, double x, double cutoff_hz,
                                  double resonance, double sample_rate) {
  const double q =
      std::isfinite(resonance) ? kBaseQ * std::pow(kQSpan, std::clamp(resonance, 0.0, 1.0)) : kBaseQ;
  biquad_design(pair.first, cutoff_hz, q, sample_rate, pair.mode);
  pair.second.b0 = pair.first.b0;
  pair.second.b1 = pair.first.b1;
  pair.second.b2 = pair.first.b2;
  pair.second.a1 = pair.first.a1;
  pair.second.a2 = pair.first.a2;
  const double two_pole = biquad_section_tick(pair.first, x);
  return {biquad_section_tick(pair.second, two_pole), two_pole};
}

double svf_morph_tick(VoiceSvf& state, double x, double cutoff_hz, double q, double morph,
                      double sample_rate) {
  const double sr = usable_sample_rate(sample_rate);
  const double f = hold(cutoff_hz, 5.0, 0.45 * sr);
  const double g = std::tan(std::numbers::pi * f / sr);
  const double k = 1.0 / hold(q, 0.5, 10.0);
  const double a1 = 1.0 / (1.0 + g * (g + k));
  const double a2 = g * a1;
  const double a3 = g * a2;

  const double d = x - state.ic2;
  const double band = a1 * state.ic1 + a2 * d;
  const double low = state.ic2 + a2 * state.ic1 + a3 * d;
  state.ic1 = 2.0 * band - state.ic1;
  state.ic2 = 2.0 * low - state.ic2;
  const double high = x - k * band - low;
  const double notch = low + high;

  if (!std::isfinite(morph)) return low;
  const double m = std::clamp(morph, 0.0, 1.0);
  if (m < 0.5) return 2.0 * m * notch + (1.0 - 2.0 * m) * low;
  return (2.0 * m - 1.0) * high + (2.0 - 2.0 * m) * notch;
}

}  // namespace engine
