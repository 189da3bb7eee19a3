#include "engine/pellam/pellam-material/mathx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pellam::mathx {
namespace {

TEST(MaterialMath, ExactValuesAndSpecialCases) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(sinc(0.0), 1.0);
  EXPECT_EQ(sinc(1e-13), 1.0);
  EXPECT_EQ(sinc(1.0), 0.0);  // the folded angle is exactly 0
  EXPECT_NEAR(sinc(0.5), 2.0 / kPi, 1e-15);
  EXPECT_NEAR(sin_turns(0.25), 1.0, 3e-16);  // up to the last bit
  EXPECT_EQ(sin_turns(-0.5), 0.0);
  EXPECT_TRUE(std::isnan(sin(inf)));
  EXPECT_TRUE(std::isnan(sin(std::numeric_limits<double>::quiet_NaN())));

  EXPECT_EQ(ln(1.0), 0.0);
  EXPECT_EQ(ln(0.0), -inf);
  EXPECT_EQ(ln(inf), inf);
  EXPECT_TRUE(std::isnan(ln(-1.0)));
  EXPECT_EQ(ln(2.0), 0.6931471805599453);
  // A subnormal is scaled into the normal range first.
  EXPECT_NEAR(ln(std::numeric_limits<double>::denorm_min()), -744.4400719213812, 1e-12);

  EXPECT_EQ(pow(2.0, -16383.0), 0.0);
  EXPECT_EQ(pow(2.0, 10.0), 1024.0);
  EXPECT_EQ(pow(2.0, -1000.0), std::ldexp(1.0, -1000));  // whole exponent: by squaring
  EXPECT_EQ(pow(2.0, -1024.0), 0.0);                      // 1 / 2^1024, which overflowed
  EXPECT_TRUE(std::isnan(pow(-8.0, 1.0 / 3.0)));
  EXPECT_EQ(pow(0.0, -1.0), inf);
  EXPECT_EQ(pow(std::numeric_limits<double>::quiet_NaN(), 0.0), 1.0);
  EXPECT_EQ(pow(2.0, 1e6), inf);

  EXPECT_EQ(kaiser(0.0, kKaiserBeta100), 1.0);
  EXPECT_EQ(kaiser(1.0, kKaiserBeta100), 0.0);
  EXPECT_EQ(kaiser(-1.5, kKaiserBeta80), 0.0);
  EXPECT_EQ(bessel_i0(0.0), 1.0);
}

// Against the C library where both are accurate to a few units in the last
// place: the series must be right, not merely reproducible.
TEST(MaterialMath, AgreesWithTheLibraryWithinRounding) {
  for (double x = -20.0; x <= 20.0; x += 0.37) {
    EXPECT_NEAR(sin(x), std::sin(x), 4e-15) << x;
  }
  for (double u = -0.5; u <= 0.5; u += 1.0 / 64) {
    EXPECT_NEAR(sin_turns(u), std::sin(2.0 * kPi * u), 4e-16) << u;
  }
  for (const double x : {1e-300, 1e-10, 0.1, 0.7071, 1.0, 1.4142, 1.5, 3.0, 1e5, 1e300}) {
    EXPECT_NEAR(ln(x), std::log(x), 1e-15 * std::fmax(1.0, std::fabs(std::log(x)))) << x;
  }
  for (const auto& [a, b] : {std::pair{2.0, 0.5}, {10.0, -3.3}, {0.5, 100.25}, {440.0, 1.0 / 12}, {1.0001, 7000.5}}) {
    EXPECT_NEAR(pow(a, b) / std::pow(a, b), 1.0, 1e-14) << a << "^" << b;
  }
  for (const double x : {0.5, 2.0, 7.85726, 10.06126}) {
    EXPECT_NEAR(bessel_i0(x) / std::cyl_bessel_i(0.0, x), 1.0, 1e-14) << x;
  }
}

}  // namespace
}  // namespace pellam::mathx
