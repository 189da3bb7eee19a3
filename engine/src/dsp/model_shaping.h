#pragma once
// The output soft clip and the voices' random streams that the models with
// voice lists of their own share.

#include <cmath>
#include <cstdint>

namespace engine {

// A sample whose magnitude exceeds 0.7 bends towards 1 without reaching it;
// NaN passes through. A model that mixes in doubles clips before it stores
// the float.
inline double soft_clip(double x) {
  const double a = std::abs(x);
  if (!(a > 0.7)) return x;
  const double bent = 0.7 + 0.3 * std::tanh((a - 0.7) / 0.3);
  return x < 0.0 ? -bent : bent;
}
inline float soft_clip(float x) { return static_cast<float>(soft_clip(static_cast<double>(x))); }

// The voices' 32-bit linear congruential stream, and the second one some
// models run beside it.
inline std::uint32_t lcg_next(std::uint32_t state) { return state * 1664525u + 1013904223u; }
inline std::uint32_t lcg2_next(std::uint32_t state) { return state * 389569705u + 1196435762u; }
// A state read as a value in [0, 1), and in [-1, 1).
inline double lcg_unit(std::uint32_t state) { return static_cast<double>(state >> 8) * 0x1p-24; }
inline double lcg_signed(std::uint32_t state) { return 2.0 * lcg_unit(state) - 1.0; }

}  // namespace engine
