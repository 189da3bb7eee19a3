#pragma once
// Conversions of 64-bit floats into counts, rounded and bounded values, and
// usable rates.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/saturating.h"

namespace engine {

// The saturating conversions are the project's shared ones.
using common::saturating_i32;
using common::saturating_u64;

// Halves away from zero.
inline double round_half_away(double x) { return common::round_half_away(x); }

// fmin(hi, fmax(lo, x)) without the library calls, which voice loops pay
// for on every sample: a NaN gives lo, then hi wins over a lower bound
// above it.
inline double clamp_to(double x, double lo, double hi) {
  const double above = x > lo ? x : lo;
  return above < hi ? above : hi;
}

// round(x) bounded to [lo, hi]; a value that is not a number gives 0.
inline std::size_t read_position(double x, std::size_t lo, std::size_t hi) {
  if (std::isnan(x)) return 0;
  const double r = round_half_away(x);
  if (r <= static_cast<double>(lo)) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<std::size_t>(r);
}

// On at 0.5 and above; not a number is off.
inline bool read_flag(double x) { return x >= 0.5; }

// The rate a transport operation or voice uses: a positive finite rate as
// given, anything else 44,100.
inline double usable_sample_rate(double sample_rate) {
  return std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : 44100.0;
}

}  // namespace engine
