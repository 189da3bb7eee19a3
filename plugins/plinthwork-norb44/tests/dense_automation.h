#pragma once
// Dense host automation: every automatable parameter moved in every block,
// at the block sizes and rates hosts run, with the values a host may send
// through the normalised interface: mostly in range, some beyond either
// end, some no number at all. The real-time guard drives the built module
// with it, the plug-in's own tests an instance in their process (on
// Windows too).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace norb44::testing {

inline constexpr std::array<std::int32_t, 5> kDenseFrames = {16, 32, 64, 256, 4096};
inline constexpr std::array<double, 3> kDenseRates = {44100.0, 48000.0, 96000.0};
// Blocks before the counted ones, with the notes starting and every
// parameter moving already, so that the counted blocks are steady state.
inline constexpr int kDenseWarmUpBlocks = 50;
// Every parameter's record of every counted block goes into the engine's
// journal: 124 parameters make 74,400 records, over four times what its
// ring holds, rendered back to back so that the worker draining it falls
// behind.
inline constexpr int kDenseBlocks = 600;

using DenseCase = std::tuple<std::int32_t, double>;  // frames, sample rate

inline std::string dense_case_name(const ::testing::TestParamInfo<DenseCase>& info) {
  return std::to_string(std::get<0>(info.param)) + "FramesAt" +
         std::to_string(static_cast<long>(std::get<1>(info.param))) + "Hz";
}

inline auto dense_cases() {
  return ::testing::Combine(::testing::ValuesIn(kDenseFrames), ::testing::ValuesIn(kDenseRates));
}

// The values of each block, one per parameter in the order given, and the
// last finite one each parameter was sent: what the plug-in keeps, as a
// value that is no number leaves a parameter where it was.
class DenseAutomation {
 public:
  DenseAutomation(std::size_t parameters, std::uint32_t seed)
      : rng_(seed), values_(parameters), last_finite_(parameters) {}

  // The first block sends every parameter a value in range, so that each
  // has a finite one to keep; the last sends every third one no number, so
  // that the value it keeps is an earlier block's.
  const std::vector<double>& next_block(bool last = false) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::array<double, 7> kEdges = {-0.5, 1.7, kInf, -kInf, std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0};
    std::uniform_int_distribution<int> kind(0, 15);
    std::uniform_real_distribution<double> inside(0.0, 1.0);
    for (std::size_t k = 0; k < values_.size(); ++k) {
      const int drawn = kind(rng_);
      double value = first_ || drawn >= static_cast<int>(kEdges.size()) ? inside(rng_) : kEdges[drawn];
      if (last && k % 3 == 0) value = kEdges[2 + k / 3 % 3];
      values_[k] = value;
      if (std::isfinite(value)) last_finite_[k] = value;
    }
    first_ = false;
    return values_;
  }

  double last_finite(std::size_t k) const { return *last_finite_[k]; }

 private:
  std::mt19937 rng_;
  bool first_ = true;
  std::vector<double> values_;
  std::vector<std::optional<double>> last_finite_;
};

}  // namespace norb44::testing
