#pragma once
// The one way a float becomes an integer count, index or step: NaN gives 0,
// values past the target's range give its nearest end instead of wrapping
// (a plain cast is undefined there), and the rounding is named at the call.

#include <cmath>
#include <concepts>
#include <type_traits>
#include <cstdint>
#include <limits>

namespace common {

// The value, already whole, into T: NaN gives 0, the ends saturate. The
// limits are compared as doubles, where 2^bits and -2^(bits-1) are exact.
template <std::integral T>
constexpr T saturate_whole(double whole) {
  constexpr double kAbove = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
  if (!(whole == whole)) return 0;
  if (whole >= kAbove) return std::numeric_limits<T>::max();
  if constexpr (std::is_signed_v<T>) {
    if (whole <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  } else {
    if (!(whole > 0.0)) return 0;
  }
  return static_cast<T>(whole);
}

// Fractions cut off towards zero.
template <std::integral T>
inline T saturating_trunc(double value) {
  return saturate_whole<T>(std::trunc(value));
}

// Nearest whole number, halves away from zero, exact in every build: the
// Windows C runtime's round adds 0.5 first, so 0.49999999999999994 became 1
// there. x - trunc(x) is exact, so the comparison with 0.5 decides alone.
inline double round_half_away(double x) {
  const double whole = std::trunc(x);
  return std::fabs(x - whole) >= 0.5 ? whole + std::copysign(1.0, x) : whole;
}

template <std::integral T>
inline T saturating_nearest(double value) {
  return saturate_whole<T>(round_half_away(value));
}

template <std::integral T>
inline T saturating_floor(double value) {
  return saturate_whole<T>(std::floor(value));
}

template <std::integral T>
inline T saturating_ceil(double value) {
  return saturate_whole<T>(std::ceil(value));
}

// The value as an unsigned 64-bit count: NaN and values at or below 0 give
// 0, values beyond the range give the largest count; fractions are cut off.
inline std::uint64_t saturating_u64(double value) { return saturating_trunc<std::uint64_t>(value); }

// The value as a signed 32-bit integer: NaN gives 0, values beyond the
// range give the nearest end; fractions are cut off towards zero.
inline std::int32_t saturating_i32(double value) { return saturating_trunc<std::int32_t>(value); }

// Counts that must stop at their ends rather than wrap: a surge far beyond
// its limit destroys a part, it never comes round to a small loss.
inline std::uint64_t saturating_mul_u64(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max()
                                                : product;
}
inline std::uint64_t saturating_add_u64(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return a > kMax - b ? kMax : a + b;
}
// a - b, or 0 when b takes all of a.
inline std::uint64_t saturating_sub_u64(std::uint64_t a, std::uint64_t b) { return b >= a ? 0 : a - b; }

}  // namespace common
