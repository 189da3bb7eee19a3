#include "engine/src/models/norb44/voice/norb44_voice_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace engine {
namespace {

// Two units in the last place of a 32-bit float at the exact value.
double two_f32_ulp(double exact) {
  const float f = static_cast<float>(std::fabs(exact));
  return 2.0 * static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity()) - f);
}

// Every octave count the cutoff and the oscillators meet: a dense sweep
// through the range where the result can land between the cutoff's bounds,
// and the values either side of each rounding boundary of n.
TEST(Norb44VoiceMath, Exp2StaysWithinTwoFloatUlpOfTheLibrary) {
  double worst = 0.0;
  for (double x = -40.0; x <= 40.0; x += 0.000731) {
    const double exact = std::exp2(x);
    const double error = std::fabs(norb44_exp2_near(x) - exact);
    ASSERT_LE(error, two_f32_ulp(exact)) << "x " << x;
    worst = std::max(worst, error / exact);
  }
  for (int n = -60; n <= 60; ++n) {
    for (const double x : {n - 0.5, std::nextafter(n - 0.5, -1e9), std::nextafter(n + 0.5, 1e9), n + 0.0}) {
      const double exact = std::exp2(x);
      ASSERT_LE(std::fabs(norb44_exp2_near(x) - exact), two_f32_ulp(exact)) << "x " << x;
    }
  }
  // The series reaches far below the bound: a wrong term would show here
  // long before it crossed two float ulp.
  EXPECT_LT(worst, 1e-11);
  EXPECT_EQ(norb44_exp2_near(0.0), 1.0);
  EXPECT_EQ(norb44_exp2_near(10.0), 1024.0);
  EXPECT_EQ(norb44_exp2_near(-3.0), 0.125);
}

// Beyond +-1000 octaves and for not-a-number the value is held at a normal
// number, so that the cutoff lands on the same bound as the library's
// infinity, zero or not-a-number would put it.
TEST(Norb44VoiceMath, Exp2HoldsItsArgument) {
  const double top = norb44_exp2_near(1000.0);
  const double bottom = norb44_exp2_near(-1000.0);
  EXPECT_EQ(top, std::exp2(1000.0));
  EXPECT_EQ(bottom, std::exp2(-1000.0));
  EXPECT_EQ(norb44_exp2_near(5000.0), top);
  EXPECT_EQ(norb44_exp2_near(std::numeric_limits<double>::infinity()), top);
  EXPECT_EQ(norb44_exp2_near(-std::numeric_limits<double>::infinity()), bottom);
  EXPECT_EQ(norb44_exp2_near(std::numeric_limits<double>::quiet_NaN()), bottom);
}

// tan over the warped cutoff's whole range, 0 to 0.45 pi.
TEST(Norb44VoiceMath, TanStaysWithinTwoFloatUlpOfTheLibrary) {
  const double top = 0.45 * std::numbers::pi;
  double worst = 0.0;
  for (int i = 1; i <= 200000; ++i) {
    const double x = top * static_cast<double>(i) / 200000.0;
    const double exact = std::tan(x);
    const double error = std::fabs(norb44_tan_near(x) - exact);
    ASSERT_LE(error, two_f32_ulp(exact)) << "x " << x;
    worst = std::max(worst, error / exact);
  }
  EXPECT_LT(worst, 1e-10);
  // The filter's lowest cutoff at the highest rate it meets.
  const double low = std::numbers::pi * 20.0 / 192000.0;
  EXPECT_NEAR(norb44_tan_near(low), std::tan(low), 1e-11 * std::tan(low));
}

#if defined(__GNUC__)
// A pair's lanes give what the scalar form gives, bit for bit.
TEST(Norb44VoiceMath, PairLanesMatchTheScalarForm) {
  for (const double x : {-12.3, -0.5, 0.0, 0.49999, 3.75, 1200.0}) {
    const Norb44Pair e = norb44_exp2_near(Norb44Pair{x, -x});
    EXPECT_EQ(e[0], norb44_exp2_near(x)) << x;
    EXPECT_EQ(e[1], norb44_exp2_near(-x)) << x;
  }
  for (const double x : {0.001, 0.7, 1.4}) {
    const Norb44Pair t = norb44_tan_near(Norb44Pair{x, x * 0.5});
    EXPECT_EQ(t[0], norb44_tan_near(x)) << x;
    EXPECT_EQ(t[1], norb44_tan_near(x * 0.5)) << x;
  }
}
#endif

}  // namespace
}  // namespace engine
