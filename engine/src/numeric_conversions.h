#pragma once
// Conversions of 64-bit floats into counts and usable rates.

#include <cmath>
#include <cstdint>

#include "common/saturating.h"

namespace engine {

// The saturating conversions are the project's shared ones.
using common::saturating_i32;
using common::saturating_u64;

// The rate a transport operation or voice uses: a positive finite rate as
// given, anything else 44,100.
inline double usable_sample_rate(double sample_rate) {
  return std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : 44100.0;
}

}  // namespace engine
