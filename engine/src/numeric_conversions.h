#pragma once
// Conversions of 64-bit floats into counts, rounded and bounded values, and
// usable rates.

#include <cmath>
#include <cstdint>

#include "common/saturating.h"

namespace engine {

// The saturating conversions are the project's shared ones.
using common::saturating_i32;
using common::saturating_u64;

// Halves away from zero.
inline double round_half_away(double x) { return common::round_half_away(x); }

inline double clamp_to(double x, double lo, double hi) { return std::fmin(hi, std::fmax(lo, x)); }

// The rate a transport operation or voice uses: a positive finite rate as
// given, anything else 44,100.
inline double usable_sample_rate(double sample_rate) {
  return std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : 44100.0;
}

}  // namespace engine
