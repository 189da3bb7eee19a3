#include "engine/src/dsp/numeric_conversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace engine {
namespace {

TEST(NumericConversions, SaturatingI32) {
  const double inf = std::numeric_limits<double>::infinity();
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

}  // namespace
}  // namespace engine
