#include "engine/pellam/pellam-dsp/fft_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"

namespace pellam {
namespace {

std::vector<float> fft_plan_noise(std::size_t n, std::uint64_t seed) {
  std::vector<float> v(n);
  for (float& x : v) x = static_cast<float>(draw_bipolar(seed));
  return v;
}

TEST(FftPlan, SizeIsTheNextPowerOfTwoAndShortArraysAreLeftAlone) {
  const struct {
    std::size_t asked, size, twiddles;
  } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 2, 1}, {3, 4, 2}, {129, 256, 128}, {8192, 8192, 4096}};
  for (const auto& c : cases) {
    const FftPlan plan(c.asked);
    EXPECT_EQ(plan.size, c.size) << c.asked;
    EXPECT_EQ(plan.bitrev.size(), c.size) << c.asked;
    EXPECT_EQ(plan.cos.size(), c.twiddles) << c.asked;
    EXPECT_EQ(plan.sin.size(), c.twiddles) << c.asked;
  }

  const FftPlan plan(16);
  const std::vector<float> re0 = fft_plan_noise(16, 1);
  const std::vector<float> short0 = fft_plan_noise(15, 2);
  std::vector<float> re = re0;
  std::vector<float> im = short0;
  plan.forward(re, im);
  plan.inverse(re, im);
  plan.inverse(im, re);
  EXPECT_EQ(re, re0);
  EXPECT_EQ(im, short0);
}

// Against the transform written out in f64 with the platform's sine: every
// bin up to 512 points, bins spread over the spectrum above. The f32
// rounding grows with the stages, so the bound scales with log2 n and the
// input's energy.
TEST(FftPlan, AgreesWithADirectTransformFrom1To8192PointsAndInvertsItself) {
  for (std::size_t n = 1; n <= 8192; n *= 2) {
    const FftPlan plan(n);
    const std::vector<float> re0 = fft_plan_noise(n, 3 * n);
    const std::vector<float> im0 = fft_plan_noise(n, 3 * n + 1);
    std::vector<double> c(n);
    std::vector<double> s(n);
    double energy = 0.0;
    for (std::size_t m = 0; m < n; ++m) {
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(n);
      c[m] = std::cos(angle);
      s[m] = std::sin(angle);
      energy += static_cast<double>(re0[m]) * re0[m] + static_cast<double>(im0[m]) * im0[m];
    }
    std::vector<float> re = re0;
    std::vector<float> im = im0;
    plan.forward(re, im);
    const double stages = std::log2(static_cast<double>(n)) + 1.0;
    const double tolerance = 2e-7 * stages * std::sqrt(energy);
    const std::size_t step = n <= 512 ? 1 : n / 64 + 1;
    // Plain pointers keep the sanitizer build's run short.
    const float* x_re = re0.data();
    const float* x_im = im0.data();
    const double* cos_m = c.data();
    const double* sin_m = s.data();
    for (std::size_t k = 0; k < n; k += step) {
      double want_re = 0.0;
      double want_im = 0.0;
      for (std::size_t t = 0, m = 0; t < n; ++t, m = (m + k) % n) {
        want_re += x_re[t] * cos_m[m] + x_im[t] * sin_m[m];
        want_im += x_im[t] * cos_m[m] - x_re[t] * sin_m[m];
      }
      ASSERT_NEAR(re[k], want_re, tolerance) << n << " bin " << k;
      ASSERT_NEAR(im[k], want_im, tolerance) << n << " bin " << k;
    }

    plan.inverse(re, im);
    for (std::size_t t = 0; t < n; ++t) {
      ASSERT_NEAR(re[t], re0[t], 1e-6 * stages) << n << " sample " << t;
      ASSERT_NEAR(im[t], im0[t], 1e-6 * stages) << n << " sample " << t;
    }
  }
}

// A unit impulse has the flat spectrum exactly: no twiddle rounding reaches
// it, and the inverse brings the impulse back to the bit.
TEST(FftPlan, ImpulseRoundTripsExactly) {
  for (const std::size_t n : {std::size_t{128}, std::size_t{1024}, std::size_t{8192}}) {
    const FftPlan plan(n);
    std::vector<float> re(n, 0.0f);
    std::vector<float> im(n, 0.0f);
    re[0] = 1.0f;
    plan.forward(re, im);
    EXPECT_EQ(re, std::vector<float>(n, 1.0f)) << n;
    EXPECT_EQ(im, std::vector<float>(n, 0.0f)) << n;
    plan.inverse(re, im);
    EXPECT_EQ(re[0], 1.0f) << n;
    for (std::size_t t = 1; t < n; ++t) ASSERT_EQ(re[t], 0.0f) << n << " " << t;
  }
}

}  // namespace
}  // namespace pellam
