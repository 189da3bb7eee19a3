#pragma once
// Guards for values read from rows, settings and records on the audio path:
// a NaN or an infinity takes a stated fallback instead of spreading through
// a render.

#include <algorithm>
#include <cmath>

namespace pellam {

// A NaN takes the fallback (its comparisons would pick an end by their
// order); any other value, the infinities included, is held to [lo, hi].
inline float clamp_or(float value, float lo, float hi, float fallback) {
  return std::isnan(value) ? fallback : std::min(std::max(value, lo), hi);
}

// A value that is not finite takes the fallback.
inline float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace pellam
