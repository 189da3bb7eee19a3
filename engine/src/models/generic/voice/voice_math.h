#pragma once
// Faster forms of the functions the voices call every sample, each well
// inside a fifth of an ulp of a 32-bit float of the exact value, for the
// renders that may compute their formulas to within that error. The exact
// forms stay one switch away (exact_formulas), as the tests' reference.

#include <cmath>
#include <numbers>

namespace engine {

// tanh: near zero its odd series to the ninth power (the next term is under
// 1e-8 of the value there), above that 1 - 2 / (1 + e^2|x|), which loses
// nothing to cancellation while the result is at least a quarter. NaN for
// NaN, +-1 far out.
inline double voice_tanh(double x) {
  const double a = std::fabs(x);
  if (a < 0.25) {
    const double x2 = x * x;
    return x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0)))));
  }
  return std::copysign(1.0 - 2.0 / (1.0 + std::exp(2.0 * a)), x);
}

// sin(2 pi turns) for turns in [-1, 2], as an oscillator's phase is: folded
// onto the quarter wave about zero, where the sine's series to the
// nineteenth power is within 3e-16. The fold's subtractions are exact.
inline double voice_sin_turns(double turns) {
  double r = turns - std::round(turns);  // [-0.5, 0.5]
  if (r > 0.25) {
    r = 0.5 - r;
  } else if (r < -0.25) {
    r = -0.5 - r;
  }
  const double x = 2.0 * std::numbers::pi * r;
  const double x2 = x * x;
  double p = -1.0 / 121645100408832000.0;  // -1/19!
  p = p * x2 + 1.0 / 355687428096000.0;
  p = p * x2 - 1.0 / 1307674368000.0;
  p = p * x2 + 1.0 / 6227020800.0;
  p = p * x2 - 1.0 / 39916800.0;
  p = p * x2 + 1.0 / 362880.0;
  p = p * x2 - 1.0 / 5040.0;
  p = p * x2 + 1.0 / 120.0;
  p = p * x2 - 1.0 / 6.0;
  p = p * x2 + 1.0;
  return x * p;
}

// The exact forms while the tests ask for them, the fast ones otherwise;
// the callers read the switch once a call.
inline double voice_tanh(double x, bool exact) { return exact ? std::tanh(x) : voice_tanh(x); }
inline double voice_sin_turns(double turns, bool exact) {
  return exact ? std::sin(2.0 * std::numbers::pi * turns) : voice_sin_turns(turns);
}

}  // namespace engine
