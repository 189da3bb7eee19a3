#pragma once
// The effect units' biquad: transposed direct form II in 64 bits. States
// below 1e-200, infinite or NaN are dropped after every step, and the output
// is rounded to 32 bits and flushed, so a cascade hands each next section
// the rounded value and no denormal or NaN circulates.

#include <cmath>
#include <limits>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/biquad_coeffs.h"

namespace pellam {

struct BiquadSection {
  BiquadCoeffs coeffs;  // the identity until designed
  double s1 = 0.0;
  double s2 = 0.0;

  float run(float x) {
    const double in = x;
    const double y = coeffs.b0 * in + s1;
    s1 = flush_state(coeffs.b1 * in - coeffs.a1 * y + s2);
    s2 = flush_state(coeffs.b2 * in - coeffs.a2 * y);
    return flush_f32(static_cast<float>(y));
  }

  void clear() {
    s1 = 0.0;
    s2 = 0.0;
  }

  static double flush_state(double s) {
    const double a = std::fabs(s);
    return a >= 1e-200 && a <= std::numeric_limits<double>::max() ? s : 0.0;
  }
};

}  // namespace pellam
