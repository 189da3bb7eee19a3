// Against glibc, whose sine and cosine are within half an ulp or so; the
// Windows C library's are not, which is why ours exist.

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "common/trig.h"

namespace common {
namespace {

std::int64_t ulps_apart(double a, double b) {
  const auto ia = std::bit_cast<std::int64_t>(a);
  const auto ib = std::bit_cast<std::int64_t>(b);
  return ia > ib ? ia - ib : ib - ia;
}

TEST(Trig, WithinOneUlpOfTheCLibraryAndOdd) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> angle(-2000.0, 2000.0);
  for (int i = 0; i < 20000; ++i) {
    const double x = angle(random);
    EXPECT_LE(ulps_apart(sin(x), std::sin(x)), 1) << x;
    EXPECT_LE(ulps_apart(cos(x), std::cos(x)), 1) << x;
    EXPECT_EQ(sin(-x), -sin(x));
    EXPECT_EQ(cos(-x), cos(x));
  }
}

}  // namespace
}  // namespace common
