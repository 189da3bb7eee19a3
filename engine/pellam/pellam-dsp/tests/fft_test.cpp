/*
 * Tests the f64 radix-2 transform through its table shapes, exact cases, a direct O(n^2) sum and a
 * written-out butterfly loop that it must match to the bit. The last two tests hand bit-reversal,
 * cosine and sine tables straight to the shared kernel, so they also fix the table layout it
 * expects. Transforms run in place on separate real and imaginary arrays, so tests keep a copy or
 * work out their expectation before the call. Inputs come from seeded noise, which makes a failure
 * repeatable.
 */
#include "engine/pellam/pellam-dsp/fft.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {
namespace {

// The seed is a by-value copy that the draws advance, so the same n and seed give the same vector
// on each call.
std::vector<double> noise(std::size_t n, std::uint64_t seed) {
  std::vector<double> v(n);
  for (double& x : v) x = draw_bipolar(seed);
  return v;
}

TEST(Fft, SizeIsTheNextPowerOfTwo) {
  const struct {
    std::size_t asked, size;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {1000, 1024}, {1024, 1024}, {1025, 2048}};
  for (const auto& c : cases) {
    const Fft plan(c.asked);
    EXPECT_EQ(plan.size, c.size) << c.asked;
    EXPECT_EQ(plan.bitrev.size(), c.size);
    // Sizes below 2 still hold one twiddle: asking for 0 gives size 1 and one entry, asking for
    // 1000 gives size 1024 and 512 entries.
    EXPECT_EQ(plan.cos.size(), c.size < 2 ? 1 : c.size / 2);
  }
  const Fft eight(8);
  // Each index has its three bits reversed: 1 = 001 becomes 100 = 4, and 3 = 011 becomes 110 = 6.
  EXPECT_EQ(eight.bitrev, (std::vector<std::uint32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
  // Entry 2 of 8 is a quarter turn. The cosine of a rounded pi / 2 would leave about 6e-17, so the
  // exact comparison demands a true 0.
  EXPECT_EQ(eight.cos[2], 0.0);
  EXPECT_EQ(eight.sin[2], 1.0);
}

TEST(Fft, SizeOneAndShortArraysAreLeftAlone) {
  const Fft one(0);
  std::vector<double> re{0.25};
  std::vector<double> im{-3.0};
  one.forward(re, im);
  one.inverse(re, im);
  EXPECT_EQ(re[0], 0.25);
  EXPECT_EQ(im[0], -3.0);

  const Fft plan(16);
  // One array is a sample short of the plan's 16, here the real one and further down the imaginary
  // one. Either must stop the whole call, so the full-length partner is compared with its copy
  // too.
  const std::vector<double> re0 = noise(15, 1);
  const std::vector<double> im0 = noise(16, 2);
  std::vector<double> r = re0;
  std::vector<double> i = im0;
  plan.forward(r, i);
  EXPECT_EQ(r, re0);
  EXPECT_EQ(i, im0);
  std::vector<double> r2 = noise(16, 3);
  std::vector<double> i2(15, 1.0);
  const std::vector<double> r2_before = r2;
  plan.inverse(r2, i2);
  EXPECT_EQ(r2, r2_before);
  EXPECT_EQ(i2, std::vector<double>(15, 1.0));
}

TEST(Fft, ImpulseGivesAFlatSpectrumAndRoundTripsReturnTheInput) {
  for (std::size_t n : {2u, 8u, 64u, 4096u}) {
    const Fft plan(n);
    std::vector<double> re(n, 0.0);
    std::vector<double> im(n, 0.0);
    re[0] = 1.0;
    plan.forward(re, im);
    for (std::size_t k = 0; k < n; ++k) {
      // Exact equality holds because each butterfly the impulse meets has a zero as its other
      // input: 1 + 0 and 1 - 0 need no rounding, whatever the twiddle.
      ASSERT_EQ(re[k], 1.0) << n << " bin " << k;
      ASSERT_EQ(im[k], 0.0) << n << " bin " << k;
    }
    const std::vector<double> re0 = noise(n, n);
    const std::vector<double> im0 = noise(n, n + 1);
    re = re0;
    im = im0;
    plan.forward(re, im);
    plan.inverse(re, im);
    for (std::size_t j = 0; j < n; ++j) {
      // The flat bins of 1.0 above show that forward does not scale, so this check also fixes that
      // inverse divides by n.
      ASSERT_NEAR(re[j], re0[j], 1e-13) << n;
      ASSERT_NEAR(im[j], im0[j], 1e-13) << n;
    }
  }
}

// A direct O(n^2) transform with the platform's sine as the yardstick.
TEST(Fft, AgreesWithADirectTransformFrom8To16384Points) {
  for (std::size_t n = 8; n <= 16384; n *= 2) {
    const Fft plan(n);
    std::vector<double> re = noise(n, 7 * n);
    std::vector<double> im = noise(n, 7 * n + 1);
    std::vector<double> c(n);
    std::vector<double> s(n);
    for (std::size_t m = 0; m < n; ++m) {
      c[m] = std::cos(2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(n));
      s[m] = std::sin(2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(n));
    }
    // Bins spread over the spectrum; every bin at the small sizes.
    const std::size_t step = n <= 256 ? 1 : n / 64 + 1;
    // The expected bins are summed before forward runs, because it overwrites re and im.
    std::vector<std::pair<double, double>> want;
    for (std::size_t k = 0; k < n; k += step) {
      double wr = 0.0;
      double wi = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        // The angle repeats every n steps, so the product is reduced to a table index: for n = 8,
        // j = 3 and k = 5 give 15 % 8 = 7.
        const std::size_t m = (j * k) % n;
        // This multiplies re + i im by cos - i sin, the negative exponent of the forward
        // direction; hence the plus here and the minus below.
        wr += re[j] * c[m] + im[j] * s[m];
        wi += im[j] * c[m] - re[j] * s[m];
      }
      want.emplace_back(wr, wi);
    }
    plan.forward(re, im);
    const double tolerance = 1e-13 * static_cast<double>(n);
    std::size_t w = 0;
    for (std::size_t k = 0; k < n; k += step, ++w) {
      ASSERT_NEAR(re[k], want[w].first, tolerance) << n << " bin " << k;
      ASSERT_NEAR(im[k], want[w].second, tolerance) << n << " bin " << k;
    }
  }
}

// The kernel is shared with the f32 plans: run on narrowed tables it follows
// the f64 result to f32 precision.
TEST(Fft, KernelRunsOnF32Tables) {
  const Fft plan(256);
  const std::vector<float> c(plan.cos.begin(), plan.cos.end());
  const std::vector<float> s(plan.sin.begin(), plan.sin.end());
  std::vector<double> re = noise(256, 11);
  std::vector<double> im(256, 0.0);
  std::vector<float> re32(re.begin(), re.end());
  std::vector<float> im32(256, 0.0f);
  plan.forward(re, im);
  fft_radix2<float>(re32.data(), im32.data(), {plan.bitrev, c, s});
  for (std::size_t k = 0; k < 256; ++k) {
    ASSERT_NEAR(re32[k], re[k], 2e-5) << k;
    ASSERT_NEAR(im32[k], im[k], 2e-5) << k;
  }
}

// The sound analysis transforms with twiddles of sin_turns and writes its
// butterfly out as below; on the shared kernel it must give the same bits.
TEST(Fft, KernelOnSineSeriesTwiddlesMatchesTheAnalysisLoopBitForBit) {
  for (const std::size_t n : {std::size_t{8}, std::size_t{2048}}) {
    std::vector<double> c(n / 2);
    std::vector<double> d(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) {
      const double turns = static_cast<double>(i) / static_cast<double>(n);
      // A quarter turn of phase makes a cosine of the sine: i = 0 reads sin_turns(0.25), which
      // stands for cos(0).
      c[i] = sin_turns(turns + 0.25);
      d[i] = sin_turns(turns);
    }
    const std::vector<std::uint32_t> bitrev = fft_bit_reversal(n);
    std::vector<double> re = noise(n, 21);
    std::vector<double> im = noise(n, 22);
    std::vector<double> want_re = re;
    std::vector<double> want_im = im;
    for (std::size_t j = 0; j < n; ++j) {
      // Each pair is swapped once; without this test the second visit would undo the swap.
      if (j < bitrev[j]) {
        std::swap(want_re[j], want_re[bitrev[j]]);
        std::swap(want_im[j], want_im[bitrev[j]]);
      }
    }
    for (std::size_t s = 2; s <= n; s *= 2) {
      const std::size_t h = s / 2;
      for (std::size_t b = 0; b < n; b += s) {
        for (std::size_t i = 0; i < h; ++i) {
          // The table is spaced for n points, so a stage of s points strides through it by n / s:
          // n = 8, s = 4 and i = 1 give t = 2, a quarter turn.
          const std::size_t t = i * (n / s);
          const std::size_t p = b + i;
          const std::size_t q = p + h;
          const double u = c[t] * want_re[q] + d[t] * want_im[q];
          const double v = c[t] * want_im[q] - d[t] * want_re[q];
          // The q entries are written first because they still need the old values at p.
          want_re[q] = want_re[p] - u;
          want_im[q] = want_im[p] - v;
          want_re[p] = want_re[p] + u;
          want_im[p] = want_im[p] + v;
        }
      }
    }
    fft_radix2<double>(re.data(), im.data(), {bitrev, c, d});
    for (std::size_t k = 0; k < n; ++k) {
      // Comparing bit patterns also tells -0.0 from 0.0, which a comparison of doubles takes as
      // equal.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(re[k]), std::bit_cast<std::uint64_t>(want_re[k])) << n << " " << k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(im[k]), std::bit_cast<std::uint64_t>(want_im[k])) << n << " " << k;
    }
  }
}

}  // namespace
}  // namespace pellam
