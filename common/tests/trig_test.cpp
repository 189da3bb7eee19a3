#include "common/trig.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Trig, ValuesThatShortPiReductionsGetWrong) {
  EXPECT_EQ(sin(3.141592653589793), 1.2246467991473532e-16);
  EXPECT_EQ(sin(6.283185307179586), -2.4492935982947064e-16);
  EXPECT_EQ(cos(1.5707963267948966), 6.123233995736766e-17);
  EXPECT_EQ(sin(1.5707963267948966), 1.0);
  EXPECT_EQ(cos(0.0), 1.0);
  EXPECT_EQ(sin(-0.0), -0.0);
  EXPECT_TRUE(std::signbit(sin(-0.0)));
  EXPECT_TRUE(std::isnan(sin(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(cos(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace common
