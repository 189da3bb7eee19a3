#pragma once
// Flushes that keep denormals and non-finite values out of audio paths and
// filter memories. Below 1e-30 a value is inaudible but may be denormal
// several multiplications later, where it costs a hundred cycles a sample.

#include <limits>

namespace pellam {

inline constexpr float kFlushFloor = 1e-30f;
inline constexpr double kFlushFloor64 = 1e-30;

// 0 for a magnitude below 1e-30, above the largest finite f32, or NaN.
constexpr float flush_f32(float x) {
  const float a = x < 0.0f ? -x : x;
  return a >= kFlushFloor && a <= std::numeric_limits<float>::max() ? x : 0.0f;
}

// The same in 64 bits.
constexpr double flush_f64(double x) {
  const double a = x < 0.0 ? -x : x;
  return a >= kFlushFloor64 && a <= std::numeric_limits<double>::max() ? x : 0.0;
}

// Only magnitudes below 1e-30 become 0; NaN and the infinities pass, for the
// users that treat them in a step of their own.
constexpr float flush_tiny_f32(float x) { return (x < 0.0f ? -x : x) < kFlushFloor ? 0.0f : x; }
constexpr double flush_tiny_f64(double x) { return (x < 0.0 ? -x : x) < kFlushFloor64 ? 0.0 : x; }

}  // namespace pellam
