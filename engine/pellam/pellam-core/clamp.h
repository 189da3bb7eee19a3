#pragma once
// Limiting a value read from a bank, a document or a modulator: a NaN must
// not slip through a clamp (std::min and std::max pass it on or not by
// argument order), so it takes a value of the caller's choosing.

#include <algorithm>

namespace pellam {

// low..high; NaN gives `if_nan`.
constexpr float clamp_or(float value, float low, float high, float if_nan) {
  if (value != value) return if_nan;
  return std::min(std::max(value, low), high);
}

}  // namespace pellam
