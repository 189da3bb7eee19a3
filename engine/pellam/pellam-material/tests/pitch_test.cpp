/*
 * Checks pitch detection on synthetic signals with known periods, and the FFT plan against two
 * independent references. The pitch tests build a run of samples, pass it with its rate to
 * detect_pitch and compare the frequency or lag, or expect no estimate at all. The FFT tests
 * compare the in-place transform bit for bit with a plain radix-2 loop that reads the plan's own
 * tables, and then within a tolerance with the Fourier sum, which does not use those tables. A
 * wrong table could pass the first comparison, so the second is needed as well.
 */
#include "engine/pellam/pellam-material/pitch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace pellam {
namespace {

// The phase is computed from the index in double and narrowed to float at the end, so rounding
// errors do not build up along the run.
std::vector<float> pitch_sine(double hz, double rate, std::size_t count, double amplitude = 0.8) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * 3.141592653589793 * hz * static_cast<double>(i) / rate));
  }
  return out;
}

TEST(DetectPitch, FindsThePeriodOfPureTones) {
  struct Case {
    double hz;
    float rate;
  };
  for (const Case c : {Case{440.0, 48000.0f}, Case{27.5, 44100.0f}, Case{100.0, 44100.0f}, Case{261.63, 44100.0f},
                       Case{1000.0, 48000.0f}, Case{4186.0, 48000.0f}, Case{2000.0, 22050.0f}}) {
    SCOPED_TRACE(c.hz);
    // Half a second of signal: at 27.5 Hz and 44.1 kHz that is 22,050 samples, or 13.75 periods of
    // about 1,604 samples.
    const auto estimate = detect_pitch(pitch_sine(c.hz, c.rate, static_cast<std::size_t>(c.rate) / 2), c.rate);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_NEAR(estimate->hz, c.hz, c.hz * 1e-3);
    // The lag may be fractional: 440 Hz at 48 kHz has a period of 109.09 samples.
    EXPECT_DOUBLE_EQ(estimate->hz, c.rate / estimate->lag);
    // A period of a fractional number of samples correlates a little below 1.
    EXPECT_GT(estimate->clarity, 0.95);
    EXPECT_LE(estimate->clarity, 1.0);
  }
  // Half a second of 440 Hz at 48 kHz: within 0.1 Hz.
  const auto a4 = detect_pitch(pitch_sine(440.0, 48000.0, 24000), 48000.0f);
  ASSERT_TRUE(a4.has_value());
  EXPECT_NEAR(a4->hz, 440.0, 0.1);
  EXPECT_GT(a4->clarity, 0.999);
}

TEST(DetectPitch, SquareWaveGivesItsPeriodNotItsDouble) {
  std::vector<float> square(24000);
  // 240 samples high and 240 low make a period of 480, or 100 Hz at 48 kHz. A lag of 960 would
  // match the wave just as well, so the shorter one has to win.
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i % 480) < 240 ? 0.5f : -0.5f;
  const auto estimate = detect_pitch(square, 48000.0f);
  ASSERT_TRUE(estimate.has_value());
  EXPECT_NEAR(estimate->lag, 480.0, 1e-9);
  EXPECT_NEAR(estimate->hz, 100.0, 1e-9);
}

TEST(DetectPitch, NothingForSilenceNoiseShortRunsOrABadRate) {
  EXPECT_FALSE(detect_pitch(std::vector<float>(24000, 0.0f), 48000.0f).has_value());
  // Energy of 1e-12 or less counts as silence.
  EXPECT_FALSE(detect_pitch(pitch_sine(440.0, 48000.0, 24000, 1e-9), 48000.0f).has_value());

  std::mt19937 random(31);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> white(48000);
  for (float& v : white) v = noise(random);
  EXPECT_FALSE(detect_pitch(white, 48000.0f).has_value());

  // At 44.1 kHz the shortest lag is 8: 31 samples are too few, 32 enough
  // for a clear 4,410 Hz tone.
  const std::vector<float> tone = pitch_sine(4410.0, 44100.0, 32);
  // The same tone less its last sample, so the length alone decides between the two results.
  EXPECT_FALSE(detect_pitch(std::span(tone).first(31), 44100.0f).has_value());
  const auto from_32 = detect_pitch(tone, 44100.0f);
  ASSERT_TRUE(from_32.has_value());
  EXPECT_NEAR(from_32->lag, 10.0, 0.05);

  EXPECT_FALSE(detect_pitch({}, 44100.0f).has_value());
  // The tone itself is detectable at 48 kHz, so only the rate can be the reason for a refusal.
  for (const float rate : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(detect_pitch(pitch_sine(440.0, 48000.0, 24000), rate).has_value());
  }
}

TEST(DetectPitch, LooksAtTheLoudestWindow) {
  // At 44.1 kHz a window is 5,292 samples: a faint 150 Hz lead-in of two
  // windows, then a loud 600 Hz tone. The loud part decides.
  std::vector<float> run = pitch_sine(150.0, 44100.0, 2 * 5292, 0.05);
  const std::vector<float> loud = pitch_sine(600.0, 44100.0, 3 * 5292);
  run.insert(run.end(), loud.begin(), loud.end());
  const auto estimate = detect_pitch(run, 44100.0f);
  ASSERT_TRUE(estimate.has_value());
  EXPECT_NEAR(estimate->hz, 600.0, 0.6);

  // Only the first window is looked at when it is the loudest: a run much
  // longer than a window costs no more.
  std::vector<float> fading = pitch_sine(600.0, 44100.0, 5292);
  // The zeros stretch the run to ten seconds, with the tone in the first 0.12 s only.
  fading.resize(441000, 0.0f);
  const auto first = detect_pitch(fading, 44100.0f);
  ASSERT_TRUE(first.has_value());
  EXPECT_NEAR(first->hz, 600.0, 0.6);
}

namespace fft = material;

// The radix-2 loop written out plainly with complex products by the
// twiddle (cos, nsin), or by its conjugate for the inverse.
void plain_radix2_transform(const fft::FftPlan& plan, std::vector<double>& re, std::vector<double>& im, bool inverse) {
  const std::size_t n = plan.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = plan.rev()[i];
    // Bit reversal is its own inverse, so each pair is swapped once, when i is the smaller index;
    // without the test the second visit would undo the swap.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (std::size_t size = 2; size <= n; size *= 2) {
    const std::size_t half = size / 2;
    // The tables are laid out for the full size n, and smaller stages stride through them: with n
    // = 64 and size = 8 the step is 8, which reads entries 0, 8, 16 and 24.
    const std::size_t step = n / size;
    for (std::size_t s = 0; s < n; s += size) {
      for (std::size_t k = 0; k < half; ++k) {
        const double wr = plan.cos()[k * step];
        const double wi = inverse ? -plan.nsin()[k * step] : plan.nsin()[k * step];
        const double xr = re[s + k + half];
        const double xi = im[s + k + half];
        const double tr = xr * wr - xi * wi;
        const double ti = xr * wi + xi * wr;
        // The upper element is written first because both results need the old lower one.
        // Regrouping these sums could change their last bits, and the comparison is exact.
        re[s + k + half] = re[s + k] - tr;
        im[s + k + half] = im[s + k] - ti;
        re[s + k] = re[s + k] + tr;
        im[s + k] = im[s + k] + ti;
      }
    }
  }
}

// Unlike ==, comparing the bits tells 0.0 from -0.0.
bool same_f64_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

TEST(MaterialFft, GivesTheBitsOfThePlainLoopAtEverySize) {
  std::mt19937_64 random(2026);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (std::size_t n = 2; n <= 4096; n *= 2) {
    const fft::FftPlan plan(n);
    for (const bool inverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << "n " << n << (inverse ? " inverse" : " forward"));
      std::vector<double> re(n);
      std::vector<double> im(n);
      for (std::size_t i = 0; i < n; ++i) {
        re[i] = value(random);
        // Some exact zeros of either sign, where a sign slip would show.
        im[i] = i % 5 == 0 ? (i % 2 == 0 ? 0.0 : -0.0) : value(random);
      }
      // The transform works in place, so the reference needs its own copies of the input, taken
      // beforehand.
      std::vector<double> want_re = re;
      std::vector<double> want_im = im;
      plain_radix2_transform(plan, want_re, want_im, inverse);
      plan.transform(re, im, inverse);
      EXPECT_TRUE(same_f64_bits(re, want_re));
      EXPECT_TRUE(same_f64_bits(im, want_im));
    }
  }
}

TEST(MaterialFft, SmallestPlanAndItsTransform) {
  // The series for sin(pi/2) ends one bit above 1, so cos[0] and the
  // transform are exact up to that bit.
  const fft::FftPlan plan(2);
  ASSERT_EQ(plan.cos().size(), 1u);
  EXPECT_NEAR(plan.cos()[0], 1.0, 3e-16);
  EXPECT_EQ(plan.nsin()[0], 0.0);
  // The check above also accepts +0.0, since the two zeros compare equal; the sign bit shows that
  // the entry is -0.0.
  EXPECT_TRUE(std::signbit(plan.nsin()[0]));
  ASSERT_EQ(plan.rev().size(), 2u);
  EXPECT_EQ(plan.rev()[0], 0u);
  EXPECT_EQ(plan.rev()[1], 1u);
  std::vector<double> re{1.0, 1.0};
  std::vector<double> im{0.0, 0.0};
  plan.transform(re, im, false);
  EXPECT_NEAR(re[0], 2.0, 5e-16);
  EXPECT_NEAR(re[1], 0.0, 5e-16);
  EXPECT_EQ(im, (std::vector<double>{0.0, 0.0}));
}

TEST(MaterialFft, MatchesTheDefinitionAndInvertsUpToN) {
  constexpr std::size_t n = 64;
  const fft::FftPlan plan(n);
  // In six bits, 1 is 000001 and reverses to 100000, or 32; 6 is 000110 and reverses to 011000, or
  // 24.
  EXPECT_EQ(plan.rev()[1], 32u);
  EXPECT_EQ(plan.rev()[6], 24u);
  // Entry 16 of 64 is a quarter turn and entry 8 an eighth, where sine and cosine are equal.
  EXPECT_NEAR(plan.cos()[16], 0.0, 1e-16);
  EXPECT_NEAR(plan.nsin()[16], -1.0, 3e-16);
  EXPECT_NEAR(plan.cos()[8], -plan.nsin()[8], 1e-16);

  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> re(n);
  std::vector<double> im(n);
  for (std::size_t i = 0; i < n; ++i) {
    re[i] = value(random);
    im[i] = value(random);
  }
  const std::vector<double> in_re = re;
  const std::vector<double> in_im = im;
  plan.transform(re, im, false);
  // X[k] = sum x[m] e^(-2 pi i k m / n).
  for (std::size_t k = 0; k < n; ++k) {
    double want_re = 0.0;
    double want_im = 0.0;
    for (std::size_t m = 0; m < n; ++m) {
      // Reducing k x m modulo n first keeps the angle within one turn: 63 x 63 = 3969 becomes 1.
      const double angle = -2.0 * 3.141592653589793 * static_cast<double>((k * m) % n) / n;
      want_re += in_re[m] * std::cos(angle) - in_im[m] * std::sin(angle);
      want_im += in_re[m] * std::sin(angle) + in_im[m] * std::cos(angle);
    }
    EXPECT_NEAR(re[k], want_re, 1e-12);
    EXPECT_NEAR(im[k], want_im, 1e-12);
  }
  // The inverse does not divide by n, so a round trip returns the input times 64 and scaling is
  // left to the caller.
  plan.transform(re, im, true);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(re[i], in_re[i] * n, 1e-12);
    EXPECT_NEAR(im[i], in_im[i] * n, 1e-12);
  }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(MaterialFftDeathTest, WrongSizesStopTheProcess) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{96}}) {
    EXPECT_DEATH(fft::FftPlan{n}, "assertion failed: n.is_power_of_two\\(\\) && n >= 2");
  }
  const fft::FftPlan plan(8);
  std::vector<double> eight(8);
  std::vector<double> seven(7);
  // One array at a time has the wrong length, so both halves of the condition are exercised.
  EXPECT_DEATH(plan.transform(eight, seven, false), "assertion failed: re.len\\(\\) == n && im.len\\(\\) == n");
  EXPECT_DEATH(plan.transform(seven, eight, true), "assertion failed: re.len\\(\\) == n && im.len\\(\\) == n");
}
#endif

}  // namespace
}  // namespace pellam
