#pragma once
// The f32 transform plan of the convolution: the shared radix-2 kernel run
// on twiddles narrowed from the f64 plan's, so that a convolved sound has
// the same bits on every platform.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pellam {

// A complex transform plan over separate real and imaginary arrays of f32,
// read-only once built and shareable between threads.
struct FftPlan {
  // The smallest power of two at least n; below 2 gives 1. Allocates the
  // tables once.
  explicit FftPlan(std::size_t n);

  std::size_t size = 1;
  std::vector<std::uint32_t> bitrev;
  // n/2 entries (one when n is 1): the f64 plan's values rounded to f32.
  std::vector<float> cos;
  std::vector<float> sin;

  // X[k] = sum x[t] e^(-2 pi i kt/n), in place and unscaled. Nothing happens
  // when either array is shorter than the plan.
  void forward(std::span<float> re, std::span<float> im) const;
  // The forward kernel with the arrays exchanged, then both scaled by 1/n;
  // same length rule.
  void inverse(std::span<float> re, std::span<float> im) const;
};

}  // namespace pellam
