/*
 * Derives a float plan from a double one, so each twiddle is computed in f64 and rounded once,
 * then runs the shared kernel on those tables.
 */
#include "engine/pellam/pellam-dsp/fft_plan.h"

#include <utility>

#include "engine/pellam/pellam-dsp/fft.h"

namespace pellam {

FftPlan::FftPlan(std::size_t n) {
  // This temporary also rounds n up to a power of two, so 100 gives 128; its index table can be
  // moved out because it dies here.
  Fft wide(n);
  size = wide.size;
  bitrev = std::move(wide.bitrev);
  cos.reserve(wide.cos.size());
  sin.reserve(wide.sin.size());
  for (const double c : wide.cos) cos.push_back(static_cast<float>(c));
  for (const double s : wide.sin) sin.push_back(static_cast<float>(s));
}

void FftPlan::forward(std::span<float> re, std::span<float> im) const {
  // The kernel indexes raw pointers up to size, so short arrays must be turned away first.
  if (re.size() < size || im.size() < size) return;
  fft_radix2<float>(re.data(), im.data(), {bitrev, cos, sin});
}

void FftPlan::inverse(std::span<float> re, std::span<float> im) const {
  if (re.size() < size || im.size() < size) return;
  fft_radix2<float>(im.data(), re.data(), {bitrev, cos, sin});
  const float scale = 1.0f / static_cast<float>(size);
  for (std::size_t i = 0; i < size; ++i) {
    re[i] *= scale;
    im[i] *= scale;
  }
}

}  // namespace pellam
