#include "engine/src/fx/console_biquad.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "common/trig.h"

namespace engine::console {

BiquadAngle BiquadAngle::of(float rate, float frequency) {
  const double fs = static_cast<double>(rate);
  // Lower bound, then upper: below a rate of 2.05 Hz the two cross, and the
  // upper one must win so the design stays below Nyquist. A NaN frequency
  // falls to the lower bound.
  const double fc = std::min(0.49 * fs, std::max(1.0, static_cast<double>(frequency)));
  const double w0 = common::kTwoPi * fc / fs;
  return {common::cos(w0), common::sin(w0)};
}

BiquadCoeffs BiquadCoeffs::design(std::uint8_t kind, float rate, float frequency, float q,
                                  float gain_db) {
  return design_at(kind, BiquadAngle::of(rate, frequency), q, gain_db);
}

BiquadCoeffs BiquadCoeffs::design_at(std::uint8_t kind, const BiquadAngle& angle, float q, float gain_db) {
  const double cs = angle.cosine;
  const double sn = angle.sine;
  const double alpha = sn / (2.0 * std::max(0.05, static_cast<double>(q)));
  const double a = std::pow(10.0, static_cast<double>(gain_db) / 40.0);

  double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = -2.0 * cs, a2 = 0;
  switch (kind) {
    case kHighPassKind:
      b0 = (1.0 + cs) / 2.0;
      b1 = -(1.0 + cs);
      b2 = (1.0 + cs) / 2.0;
      a0 = 1.0 + alpha;
      a2 = 1.0 - alpha;
      break;
    case kBandPassKind:
      b0 = alpha;
      b1 = 0.0;
      b2 = -alpha;
      a0 = 1.0 + alpha;
      a2 = 1.0 - alpha;
      break;
    case kNotchKind:
      b0 = 1.0;
      b1 = -2.0 * cs;
      b2 = 1.0;
      a0 = 1.0 + alpha;
      a2 = 1.0 - alpha;
      break;
    case kAllPassKind:
      b0 = 1.0 - alpha;
      b1 = -2.0 * cs;
      b2 = 1.0 + alpha;
      a0 = 1.0 + alpha;
      a2 = 1.0 - alpha;
      break;
    case kPeakKind:
      b0 = 1.0 + alpha * a;
      b1 = -2.0 * cs;
      b2 = 1.0 - alpha * a;
      a0 = 1.0 + alpha / a;
      a2 = 1.0 - alpha / a;
      break;
    case kLowShelfKind: {
      const double k = 2.0 * std::sqrt(a) * alpha;
      b0 = a * ((a + 1.0) - (a - 1.0) * cs + k);
      b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cs);
      b2 = a * ((a + 1.0) - (a - 1.0) * cs - k);
      a0 = (a + 1.0) + (a - 1.0) * cs + k;
      a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cs);
      a2 = (a + 1.0) + (a - 1.0) * cs - k;
      break;
    }
    case kHighShelfKind: {
      const double k = 2.0 * std::sqrt(a) * alpha;
      b0 = a * ((a + 1.0) + (a - 1.0) * cs + k);
      b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cs);
      b2 = a * ((a + 1.0) + (a - 1.0) * cs - k);
      a0 = (a + 1.0) - (a - 1.0) * cs + k;
      a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cs);
      a2 = (a + 1.0) - (a - 1.0) * cs - k;
      break;
    }
    default:
      b0 = (1.0 - cs) / 2.0;
      b1 = 1.0 - cs;
      b2 = (1.0 - cs) / 2.0;
      a0 = 1.0 + alpha;
      a2 = 1.0 - alpha;
      break;
  }
  return BiquadCoeffs{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace engine::console

namespace engine {

// One coefficient after another, each written once: while a control moves,
// every sample of each gliding filter takes this step, and walking the
// coefficients through a table of pointers cost about a third more.
void GlidingBiquad::glide_step() {
  const double d0 = target.b0 - current.b0;
  const double d1 = target.b1 - current.b1;
  const double d2 = target.b2 - current.b2;
  const double d3 = target.a1 - current.a1;
  const double d4 = target.a2 - current.a2;
  current.b0 += glide * d0;
  current.b1 += glide * d1;
  current.b2 += glide * d2;
  current.a1 += glide * d3;
  current.a2 += glide * d4;
  double largest = 0.0;
  for (const double distance : {d0, d1, d2, d3, d4}) largest = std::max(largest, std::fabs(distance));
  if (largest < 1e-12) {
    current = target;
    settled = true;
  }
}

}  // namespace engine
