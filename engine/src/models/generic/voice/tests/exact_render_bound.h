#pragma once
// How far a render strays from the render of the exact formulas: the RMS
// of the difference over the whole render, in dB relative to full scale.
// A faster path is held to less than -110 dB of it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/engine.h"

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

// Both channels of an engine's render, with the exact formulas or the
// faster ones: four keys held for three seconds, then released for one.
inline std::vector<float> render_held_exact_or_fast(const EngineDesign& design, bool exact) {
  set_exact_formulas(exact);
  Engine engine(design);
  engine.prepare(48000.0);
  for (const double note : {36.0, 48.0, 55.0, 64.0}) (void)engine.note_on(note, 48000.0, false);
  std::vector<float> left(256);
  std::vector<float> right(256);
  std::vector<float> both;
  for (int block = 0; block < 750; ++block) {
    if (block == 562) {
      for (const double note : {36.0, 48.0, 55.0, 64.0}) engine.note_off(note);
    }
    engine.render(left, right);
    both.insert(both.end(), left.begin(), left.end());
    both.insert(both.end(), right.begin(), right.end());
  }
  set_exact_formulas(false);
  return both;
}

// How far the faster render of `design` strays from its exact one, and the
// exact one's peak (a silent pair would prove nothing).
struct ExactBound {
  double difference_db = 0.0;
  double peak = 0.0;
};
inline ExactBound exact_bound_of(const EngineDesign& design) {
  const std::vector<float> exact_f = render_held_exact_or_fast(design, true);
  const std::vector<double> exact(exact_f.begin(), exact_f.end());
  const std::vector<float> fast = render_held_exact_or_fast(design, false);
  ExactBound bound;
  for (const double x : exact) bound.peak = std::max(bound.peak, std::fabs(x));
  bound.difference_db = difference_dbfs(fast, exact);
  return bound;
}

}  // namespace engine::test
