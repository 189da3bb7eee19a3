/*
 * Checks two numeric helpers against tables of edge values: a double-to-int32 conversion that
 * drops the fraction and pins out-of-range input to the integer limits, and a clamp that must also
 * agree with fmin applied over fmax.
 */
#include "engine/src/dsp/numeric_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {
namespace {

TEST(NumericConversions, SaturatingI32) {
  const double inf = std::numeric_limits<double>::infinity();
  // The fraction is cut towards zero on both sides, so 2.9 gives 2 and -2.9 gives -2.
  const struct {
    double value;
    std::int32_t expected;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {0.0, 0},
      {-0.9, 0},
      {2.9, 2},
      {-2.9, -2},
      {2147483646.5, 2147483646},
      {2147483647.0, INT32_MAX},
      {1e300, INT32_MAX},
      {inf, INT32_MAX},
      {-2147483648.0, INT32_MIN},
      {-1e300, INT32_MIN},
      {-inf, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(saturating_i32(c.value), c.expected) << c.value;
}

// The clamp keeps the library pair's answers: a NaN takes the lower bound,
// and where the bounds cross the upper one wins.
TEST(NumericConversions, ClampToMatchesTheLibraryPair) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x, lo, hi, expected;
  } cases[] = {
      {0.5, 0.0, 1.0, 0.5},  {-3.0, 0.0, 1.0, 0.0},  {7.0, 0.0, 1.0, 1.0},  {nan, 45.0, 20000.0, 45.0},
      {inf, 0.0, 1.0, 1.0},  {-inf, 0.0, 1.0, 0.0},  {30.0, 45.0, 20.0, 20.0}, {50.0, 45.0, 20.0, 20.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_to(c.x, c.lo, c.hi), c.expected) << c.x << " in " << c.lo << ".." << c.hi;
    // The nesting matters when the bounds cross: for 30 in 45..20, fmax gives 45 and fmin then 20.
    EXPECT_EQ(clamp_to(c.x, c.lo, c.hi), std::fmin(c.hi, std::fmax(c.lo, c.x))) << c.x;
  }
}

}  // namespace
}  // namespace engine
