#include "engine/src/dsp/fast_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace engine {
namespace {

// How far `fast` is from `exact`, in ulps of the 32-bit float nearest it.
double float_ulps(double fast, long double exact) {
  const float nearest = std::fabs(static_cast<float>(exact));
  if (nearest == 0.0F) return std::fabs(static_cast<long double>(fast) - exact) > 1e-40L ? 1e9 : 0.0;
  const double ulp = std::nextafter(nearest, std::numeric_limits<float>::infinity()) - nearest;
  return static_cast<double>(std::fabs(static_cast<long double>(fast) - exact)) / ulp;
}

constexpr long double kTestTwoPi = 6.283185307179586476925286766559L;

TEST(FastMath, TanhIsWithinAFifthOfAFloatUlpAcrossTheRange) {
  double worst = 0.0;
  // Dense over the saturators' working range, through the switch at 0.25,
  // then tiny and huge magnitudes of both signs.
  for (int i = -200000; i <= 200000; ++i) {
    const double x = static_cast<double>(i) * 1e-4 + 3.1e-9;
    worst = std::max(worst, float_ulps(voice_tanh(x), std::tanh(static_cast<long double>(x))));
  }
  for (double a = 1e-300; a < 1e3; a *= 1.01) {
    for (const double x : {a, -a}) {
      worst = std::max(worst, float_ulps(voice_tanh(x), std::tanh(static_cast<long double>(x))));
    }
  }
  EXPECT_LT(worst, 0.2);
  EXPECT_EQ(voice_tanh(std::numeric_limits<double>::infinity()), 1.0);
  EXPECT_EQ(voice_tanh(-std::numeric_limits<double>::infinity()), -1.0);
  EXPECT_TRUE(std::isnan(voice_tanh(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(voice_tanh(0.0), 0.0);
}

// The pair form of tanh over the same range, and within 1e-12 of
// voice_tanh in value: only its e^2|x| differs, exp2_near's.
TEST(FastMath, TanhNearIsWithinAFifthOfAFloatUlpAndOneE12OfVoiceTanh) {
  double worst_ulps = 0.0;
  double worst_value = 0.0;
  const auto check = [&](double x) {
    const double fast = tanh_near(x);
    worst_ulps = std::max(worst_ulps, float_ulps(fast, std::tanh(static_cast<long double>(x))));
    worst_value = std::max(worst_value, std::fabs(fast - voice_tanh(x)));
  };
  for (int i = -200000; i <= 200000; ++i) check(static_cast<double>(i) * 1e-4 + 3.1e-9);
  for (double a = 1e-300; a < 1e3; a *= 1.01) {
    check(a);
    check(-a);
  }
  EXPECT_LT(worst_ulps, 0.2);
  EXPECT_LT(worst_value, 1e-12);
  EXPECT_EQ(tanh_near(std::numeric_limits<double>::infinity()), 1.0);
  EXPECT_EQ(tanh_near(-std::numeric_limits<double>::infinity()), -1.0);
  EXPECT_EQ(tanh_near(0.0), 0.0);
}

TEST(FastMath, SineOfTurnsIsWithinAFifthOfAFloatUlpAndOneE15OfFullScale) {
  double worst_ulps = 0.0;
  double worst_value = 0.0;
  // An oscillator's phases, over a turn either side and the wrap points.
  for (int i = -1000000; i <= 2000000; ++i) {
    const double turns = static_cast<double>(i) * 1e-6 + 2.7e-8;
    const long double exact = std::sin(kTestTwoPi * static_cast<long double>(turns));
    const double fast = voice_sin_turns(turns);
    worst_ulps = std::max(worst_ulps, float_ulps(fast, exact));
    worst_value = std::max(worst_value, static_cast<double>(std::fabs(fast - exact)));
  }
  EXPECT_LT(worst_ulps, 0.2);
  EXPECT_LT(worst_value, 1e-15);
  for (const double turns : {0.0, 0.5, 1.0, -0.5}) EXPECT_EQ(std::fabs(voice_sin_turns(turns)), 0.0) << turns;
  EXPECT_NEAR(voice_sin_turns(0.25), 1.0, 1e-15);
  EXPECT_NEAR(voice_sin_turns(0.75), -1.0, 1e-15);
}

// Two units in the last place of a 32-bit float at the exact value.
double two_f32_ulp(double exact) {
  const float f = static_cast<float>(std::fabs(exact));
  return 2.0 * static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity()) - f);
}

// Every octave count the cutoff and the oscillators meet: a dense sweep
// through the range where the result can land between the cutoff's bounds,
// and the values either side of each rounding boundary of n.
TEST(FastMath, Exp2StaysWithinTwoFloatUlpOfTheLibrary) {
  double worst = 0.0;
  for (double x = -40.0; x <= 40.0; x += 0.000731) {
    const double exact = std::exp2(x);
    const double error = std::fabs(exp2_near(x) - exact);
    ASSERT_LE(error, two_f32_ulp(exact)) << "x " << x;
    worst = std::max(worst, error / exact);
  }
  for (int n = -60; n <= 60; ++n) {
    for (const double x : {n - 0.5, std::nextafter(n - 0.5, -1e9), std::nextafter(n + 0.5, 1e9), n + 0.0}) {
      const double exact = std::exp2(x);
      ASSERT_LE(std::fabs(exp2_near(x) - exact), two_f32_ulp(exact)) << "x " << x;
    }
  }
  // The series reaches far below the bound: a wrong term would show here
  // long before it crossed two float ulp.
  EXPECT_LT(worst, 1e-11);
  EXPECT_EQ(exp2_near(0.0), 1.0);
  EXPECT_EQ(exp2_near(10.0), 1024.0);
  EXPECT_EQ(exp2_near(-3.0), 0.125);
}

// Beyond +-1000 octaves and for not-a-number the value is held at a normal
// number, so that the cutoff lands on the same bound as the library's
// infinity, zero or not-a-number would put it.
TEST(FastMath, Exp2HoldsItsArgument) {
  const double top = exp2_near(1000.0);
  const double bottom = exp2_near(-1000.0);
  EXPECT_EQ(top, std::exp2(1000.0));
  EXPECT_EQ(bottom, std::exp2(-1000.0));
  EXPECT_EQ(exp2_near(5000.0), top);
  EXPECT_EQ(exp2_near(std::numeric_limits<double>::infinity()), top);
  EXPECT_EQ(exp2_near(-std::numeric_limits<double>::infinity()), bottom);
  EXPECT_EQ(exp2_near(std::numeric_limits<double>::quiet_NaN()), bottom);
}

// tan over the warped cutoff's whole range, 0 to 0.45 pi.
TEST(FastMath, TanStaysWithinTwoFloatUlpOfTheLibrary) {
  const double top = 0.45 * std::numbers::pi;
  double worst = 0.0;
  for (int i = 1; i <= 200000; ++i) {
    const double x = top * static_cast<double>(i) / 200000.0;
    const double exact = std::tan(x);
    const double error = std::fabs(tan_near(x) - exact);
    ASSERT_LE(error, two_f32_ulp(exact)) << "x " << x;
    worst = std::max(worst, error / exact);
  }
  EXPECT_LT(worst, 1e-10);
  // The filter's lowest cutoff at the highest rate it meets.
  const double low = std::numbers::pi * 20.0 / 192000.0;
  EXPECT_NEAR(tan_near(low), std::tan(low), 1e-11 * std::tan(low));
}

// The feedback loop's tanh over a saturator's drive held to +-4, densely
// through the switch at 0.25 where its reordered series ends, then far out.
TEST(FastMath, TanhShortChainStaysWithinTwoFloatUlpOfTheLibrary) {
  double worst = 0.0;
  for (int i = -400000; i <= 400000; ++i) {
    const double x = static_cast<double>(i) * 1e-5 + 3.1e-9;
    const double exact = std::tanh(x);
    ASSERT_LE(std::fabs(tanh_short_chain(x) - exact), two_f32_ulp(exact)) << "x " << x;
    worst = std::max(worst, float_ulps(tanh_short_chain(x), std::tanh(static_cast<long double>(x))));
  }
  for (double a = 1e-300; a < 1e3; a *= 1.01) {
    for (const double x : {a, -a}) {
      ASSERT_LE(std::fabs(tanh_short_chain(x) - std::tanh(x)), two_f32_ulp(std::tanh(x))) << "x " << x;
    }
  }
  EXPECT_LT(worst, 0.2);
  EXPECT_EQ(tanh_short_chain(0.0), 0.0);
  EXPECT_TRUE(std::signbit(tanh_short_chain(-0.0)));
  EXPECT_EQ(tanh_short_chain(std::numeric_limits<double>::infinity()), 1.0);
}

#if defined(__GNUC__)
// A pair's lanes give what the scalar form gives, bit for bit.
TEST(FastMath, PairLanesMatchTheScalarForm) {
  for (const double x : {-12.3, -0.5, 0.0, 0.49999, 3.75, 1200.0}) {
    const DoublePair e = exp2_near(DoublePair{x, -x});
    EXPECT_EQ(e[0], exp2_near(x)) << x;
    EXPECT_EQ(e[1], exp2_near(-x)) << x;
  }
  for (const double x : {-7.5, -0.2, 0.0, 0.25, 0.9, 40.0}) {
    const DoublePair t = tanh_near(DoublePair{x, -0.5 * x});
    EXPECT_EQ(t[0], tanh_near(x)) << x;
    EXPECT_EQ(t[1], tanh_near(-0.5 * x)) << x;
  }
  for (const double x : {0.001, 0.7, 1.4}) {
    const DoublePair t = tan_near(DoublePair{x, x * 0.5});
    EXPECT_EQ(t[0], tan_near(x)) << x;
    EXPECT_EQ(t[1], tan_near(x * 0.5)) << x;
  }
}
#endif

TEST(FastMath, TheExactFormsAreTheLibraryFunctions) {
  for (const double x : {-3.0, -0.1, 0.0, 0.2, 1.7, 25.0}) EXPECT_EQ(voice_tanh(x, true), std::tanh(x)) << x;
  for (const double t : {-0.3, 0.0, 0.1, 0.7, 1.2}) {
    EXPECT_EQ(voice_sin_turns(t, true), std::sin(2.0 * std::numbers::pi * t)) << t;
  }
}

}  // namespace
}  // namespace engine
