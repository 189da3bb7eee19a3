#pragma once
// Conversions of 64-bit floats into counts and usable rates.

#include <cmath>
#include <cstdint>

namespace engine {

// The value as an unsigned 64-bit count: NaN and values at or below 0 give
// 0, values beyond the range give the largest count; fractions are cut off.
inline std::uint64_t saturating_u64(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

// The value as a signed 32-bit integer: NaN gives 0, values beyond the
// range give the nearest end; fractions are cut off towards zero.
inline std::int32_t saturating_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(value);
}

// The rate a transport operation or voice uses: a positive finite rate as
// given, anything else 44,100.
inline double usable_sample_rate(double sample_rate) {
  return std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : 44100.0;
}

}  // namespace engine
