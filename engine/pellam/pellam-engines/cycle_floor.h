#pragma once
// The whole cycles below a phase, as the band-limited oscillators take them.

#include <cstdint>

namespace pellam {

// floor(x) without a library call: the baseline x86-64 target has no
// rounding instruction, and an oscillator takes several floors a sample.
// Whole values, NaN and the infinities pass unchanged; only the sign of a
// zero may differ from std::floor.
inline double cycle_floor(double x) {
  if (!(x < 4503599627370496.0 && x > -4503599627370496.0)) return x;
  const double whole = static_cast<double>(static_cast<std::int64_t>(x));
  return whole > x ? whole - 1.0 : whole;
}

}  // namespace pellam
