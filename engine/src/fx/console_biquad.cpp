#include "engine/src/fx/console_biquad.h"

#include <algorithm>
#include <cmath>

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

void GlidingBiquad::glide_step() {
  double* const now[5] = {&current.b0, &current.b1, &current.b2, &current.a1, &current.a2};
  const double goal[5] = {target.b0, target.b1, target.b2, target.a1, target.a2};
  double largest = 0.0;
  for (int i = 0; i < 5; ++i) {
    const double distance = goal[i] - *now[i];
    *now[i] += glide * distance;
    largest = std::max(largest, std::fabs(distance));
  }
  if (largest < 1e-12) {
    current = target;
    settled = true;
  }
}

}  // namespace engine
