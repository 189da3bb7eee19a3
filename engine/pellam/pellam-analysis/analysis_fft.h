#pragma once
// The analysis's own transform plan: 64-bit, separate real and imaginary
// arrays, twiddles from sin_turns. It runs the project's one radix-2 kernel
// but keeps its own tables and size rule, so the analysis gives the same
// bits whatever becomes of the voice DSP's plan.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellam {

inline constexpr std::string_view kFftSizeError = "fft size must be a power of two";
inline constexpr std::string_view kFftLengthError = "assertion failed: re.len() == n && im.len() == n";

class AnalysisFft {
 public:
  // n must be a power of two of at least 2; otherwise kFftSizeError.
  static std::expected<AnalysisFft, std::string> make(std::size_t n);

  std::size_t size() const noexcept { return bitrev_.size(); }

  // X[k] = sum x[j] e^(-2 pi i jk/n), unscaled, in place. Both arrays must
  // hold exactly n values; otherwise kFftLengthError and nothing changes.
  std::expected<void, std::string> forward(std::span<double> re, std::span<double> im) const;

 private:
  AnalysisFft() = default;

  std::vector<std::uint32_t> bitrev_;
  std::vector<double> cos_;  // cos(2 pi i/n), i < n/2
  std::vector<double> sin_;  // sin(2 pi i/n), i < n/2
};

}  // namespace pellam
