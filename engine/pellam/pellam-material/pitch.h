#pragma once
// Two analysis tools of the material builders: the fundamental period of a
// mono run by normalised autocorrelation (table cutting and root-note
// detection), and the f64 radix-2 transform the Table levels are built with.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pellam {

struct PitchEstimate {
  double lag = 0.0;      // period in samples, fractional
  double hz = 0.0;       // rate / lag
  double clarity = 0.0;  // normalised correlation at the lag, at most 1
};

// None for silence, noise, a run shorter than four of the shortest periods,
// or no clear period between 25 Hz and 5,000 Hz.
std::optional<PitchEstimate> detect_pitch(std::span<const float> samples, float rate);

namespace material {

// The f64 plan of the Table builds. Its twiddles come from the material
// math, so the Table's levels (and its hash) do not depend on the platform.
// (The convolver's f32 plan in pellam-dsp is another thing of the same
// name.) Read-only once built; shareable between threads.
class FftPlan {
 public:
  // n a power of two, at least 2; anything else stops the process.
  explicit FftPlan(std::size_t n);

  // In place, unscaled both ways. Both spans must have length n.
  void transform(std::span<double> re, std::span<double> im, bool inverse) const;

  std::size_t size() const { return n_; }
  std::span<const double> cos() const { return cos_; }
  std::span<const double> nsin() const { return nsin_; }
  std::span<const std::uint32_t> rev() const { return rev_; }

 private:
  std::size_t n_ = 0;
  std::vector<double> cos_;
  std::vector<double> nsin_;  // -sin 2 pi i/n
  std::vector<double> sin_;   // +sin, for the kernel's forward pass
  std::vector<std::uint32_t> rev_;
};

}  // namespace material
}  // namespace pellam
