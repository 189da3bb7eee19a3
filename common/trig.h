#pragma once
// Sine and cosine that give the same bits on every platform. The C
// libraries differ: some reduce the argument with too short a pi (sin of
// the double nearest pi then comes out wrong from the fifth digit on), so
// tables and oscillators built with them would differ between the Linux and
// Windows builds.

#include <numbers>

namespace common {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Error below one unit in the last place; for arguments up to about 1.6e6
// in magnitude the reduction is exact. Larger arguments fall back to the C
// library.
double sin(double x);
double cos(double x);

}  // namespace common
