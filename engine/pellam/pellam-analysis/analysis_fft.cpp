/*
 * Builds the tables for an in-place forward transform and hands them, with the caller's arrays, to
 * the radix-2 kernel. forward changes no table, so one plan can serve many transforms of its size.
 */
#include "engine/pellam/pellam-analysis/analysis_fft.h"

#include <bit>

#include "engine/pellam/pellam-dsp/fft.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

std::expected<AnalysisFft, std::string> AnalysisFft::make(std::size_t n) {
  if (n < 2 || !std::has_single_bit(n)) return std::unexpected(std::string(kFftSizeError));
  AnalysisFft plan;
  plan.bitrev_ = fft_bit_reversal(n);
  const std::size_t half = n / 2;
  plan.cos_.resize(half);
  plan.sin_.resize(half);
  for (std::size_t i = 0; i < half; ++i) {
    const double turns = static_cast<double>(i) / static_cast<double>(n);
    // A quarter turn ahead, the sine is the cosine: i = 0 gives sin_turns(0.25) = 1.
    plan.cos_[i] = sin_turns(turns + 0.25);
    plan.sin_[i] = sin_turns(turns);
  }
  return plan;
}

std::expected<void, std::string> AnalysisFft::forward(std::span<double> re, std::span<double> im) const {
  if (re.size() != size() || im.size() != size()) return std::unexpected(std::string(kFftLengthError));
  fft_radix2<double>(re.data(), im.data(), {bitrev_, cos_, sin_});
  return {};
}

}  // namespace pellam
