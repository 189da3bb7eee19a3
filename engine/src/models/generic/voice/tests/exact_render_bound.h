#pragma once
// How far a render strays from the render of the exact formulas: the RMS
// of the difference over the whole render, in dB relative to full scale.
// A faster path is held to less than -110 dB of it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace engine::test {

inline constexpr double kExactRenderBoundDb = -110.0;

inline double difference_dbfs(std::span<const float> fast, std::span<const double> exact) {
  const std::size_t n = std::min(fast.size(), exact.size());
  if (n == 0) return -400.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(fast[i]) - exact[i];
    sum += d * d;
  }
  const double rms = std::sqrt(sum / static_cast<double>(n));
  return rms > 0.0 ? 20.0 * std::log10(rms) : -400.0;
}

}  // namespace engine::test
