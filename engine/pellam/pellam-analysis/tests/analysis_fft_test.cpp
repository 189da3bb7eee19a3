/*
 * Checks the transform against a directly summed one and phase_angle against std::atan2, along
 * with the sizes and array lengths the transform must refuse. Each plan is asserted before its
 * result or error is read.
 */
#include "engine/pellam/pellam-analysis/analysis_fft.h"

#include <cmath>
#include <numbers>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-analysis/spectral_analyser.h"

namespace pellam {
namespace {

// Size 1 is refused although it is 2 to the power 0; the smallest plan has 2 points.
TEST(AnalysisFft, RefusesSizesThatAreNotPowersOfTwo) {
  for (const std::size_t n : {0u, 1u, 3u, 6u, 2047u}) {
    const auto plan = AnalysisFft::make(n);
    ASSERT_FALSE(plan.has_value()) << n;
    EXPECT_EQ(plan.error(), "fft size must be a power of two");
  }
  for (const std::size_t n : {2u, 4u, 2048u, 32768u}) EXPECT_TRUE(AnalysisFft::make(n).has_value()) << n;
}

TEST(AnalysisFft, RefusesArraysOfTheWrongLengthAndLeavesThemAlone) {
  const auto plan = AnalysisFft::make(8);
  ASSERT_TRUE(plan);
  std::vector<double> re(8, 1.0);
  std::vector<double> short_im(7, 1.0);
  std::vector<double> long_im(9, 1.0);
  // One array too short and one too long show that the lengths must match exactly. Comparing re
  // afterwards shows that the refusal came before any write to it.
  for (std::vector<double>* im : {&short_im, &long_im}) {
    const auto done = plan->forward(re, *im);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "assertion failed: re.len() == n && im.len() == n");
    EXPECT_EQ(re, std::vector<double>(8, 1.0));
  }
}

// Fixes the convention as well as the accuracy: a negative exponent and no division by n.
TEST(AnalysisFft, MatchesADirectTransform) {
  for (const std::size_t n : {2u, 16u, 512u}) {
    const auto plan = AnalysisFft::make(n);
    ASSERT_TRUE(plan);
    std::vector<double> re(n);
    std::vector<double> im(n);
    for (std::size_t j = 0; j < n; ++j) {
      re[j] = std::sin(0.37 * static_cast<double>(j * j)) + 0.25;
      im[j] = std::cos(1.3 * static_cast<double>(j)) * 0.5;
    }
    std::vector<std::complex<double>> direct(n);
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t j = 0; j < n; ++j) {
        // Whole turns are dropped in integers, so the reference keeps its precision when j * k
        // reaches 261121 at n = 512.
        const double angle = -2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
        direct[k] += std::complex<double>(re[j], im[j]) * std::polar(1.0, angle);
      }
    }
    // Works in place, so the direct sum had to be taken from the inputs beforehand.
    ASSERT_TRUE(plan->forward(re, im));
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_NEAR(re[k], direct[k].real(), 1e-9 * static_cast<double>(n)) << n << " bin " << k;
      EXPECT_NEAR(im[k], direct[k].imag(), 1e-9 * static_cast<double>(n)) << n << " bin " << k;
    }
  }
}

TEST(PhaseAngle, GivesTheStatedAnglesAndFollowsAtan2) {
  struct Case {
    double y;
    double x;
    double angle;
  };
  // These rows pin the special cases: the axes, the origin, a negative zero, and NaN in either
  // argument.
  const Case cases[] = {
      {1.0, 0.0, std::numbers::pi / 2},   {-1.0, 0.0, -std::numbers::pi / 2}, {0.0, 0.0, 0.0},      {0.0, -1.0, std::numbers::pi},
      {-0.0, -1.0, std::numbers::pi},     {-1.0, -1.0, -0.75 * std::numbers::pi}, {1.0, 1.0, std::numbers::pi / 4}, {0.0, 1.0, 0.0},
      {std::nan(""), 1.0, 0.0}, {1.0, std::nan(""), std::numbers::pi},
  };
  for (const Case& c : cases) EXPECT_NEAR(phase_angle(c.y, c.x), c.angle, 1e-15) << c.y << ", " << c.x;

  double worst = 0.0;
  for (int i = -40; i <= 40; ++i) {
    for (int j = -40; j <= 40; ++j) {
      // A zero x has its own branch, covered by the rows above.
      if (j == 0) continue;
      // The uneven steps give non-zero ratios from below 0.01 to above 1000, so both the direct
      // and the inverted path are measured in all four quadrants.
      const double y = i * 0.173 * (1.0 + std::abs(i) * 0.5);
      const double x = j * 0.091 * (1.0 + std::abs(j) * 0.25);
      worst = std::max(worst, std::abs(phase_angle(y, x) - std::atan2(y, x)));
    }
  }
  EXPECT_LT(worst, 4e-16 * 8);
}

}  // namespace
}  // namespace pellam
