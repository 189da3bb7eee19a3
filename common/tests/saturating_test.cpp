#include "common/saturating.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace common {
namespace {

constexpr double kSatNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSatInf = std::numeric_limits<double>::infinity();

// One row per input: what each rounding gives, saturated into each target.
TEST(Saturating, RoundingsAndEnds) {
  const struct {
    double in;
    std::int64_t nearest, floor, ceil, trunc;
  } cases[] = {
      {2.5, 3, 2, 3, 2},        {-2.5, -3, -3, -2, -2},   {2.49, 2, 2, 3, 2},      {0.5, 1, 0, 1, 0},
      {-0.5, -1, -1, -0, -0},   {0.0, 0, 0, 0, 0},        {7.0, 7, 7, 7, 7},       {-0.1, 0, -1, 0, 0},
      {0.49999999999999994, 0, 0, 1, 0},
      // Adding 0.5 first would round this a step too far.
      {-0.49999999999999994, 0, -1, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_nearest<std::int64_t>(c.in), c.nearest) << c.in;
    EXPECT_EQ(saturating_floor<std::int64_t>(c.in), c.floor) << c.in;
    EXPECT_EQ(saturating_ceil<std::int64_t>(c.in), c.ceil) << c.in;
    EXPECT_EQ(saturating_trunc<std::int64_t>(c.in), c.trunc) << c.in;
    // Unsigned targets floor every negative result at 0.
    EXPECT_EQ(saturating_nearest<std::uint32_t>(c.in), c.nearest < 0 ? 0u : static_cast<std::uint32_t>(c.nearest)) << c.in;
    EXPECT_EQ(saturating_floor<std::uint16_t>(c.in), c.floor < 0 ? 0u : static_cast<std::uint16_t>(c.floor)) << c.in;
    EXPECT_EQ(saturating_ceil<std::uint32_t>(c.in), c.ceil < 0 ? 0u : static_cast<std::uint32_t>(c.ceil)) << c.in;
  }
  // An odd whole number past 2^52, where adding 0.5 rounds up to the next.
  EXPECT_EQ(saturating_nearest<std::int64_t>(4503599627370497.0), 4503599627370497);
  EXPECT_EQ(saturating_nearest<std::uint32_t>(kSatNaN), 0u);
  EXPECT_EQ(saturating_floor<std::int64_t>(kSatNaN), 0);
  EXPECT_EQ(saturating_ceil<std::uint16_t>(kSatNaN), 0u);
  EXPECT_EQ(saturating_floor<std::uint16_t>(65535.9), 65535u);
  EXPECT_EQ(saturating_ceil<std::uint16_t>(65535.1), 65535u);
  EXPECT_EQ(saturating_ceil<std::uint16_t>(1e9), 65535u);
  EXPECT_EQ(saturating_ceil<std::uint16_t>(-kSatInf), 0u);
  EXPECT_EQ(saturating_nearest<std::uint32_t>(4294967295.4), 4294967295u);
  EXPECT_EQ(saturating_nearest<std::uint32_t>(4294967295.5), 4294967295u);
  EXPECT_EQ(saturating_nearest<std::uint32_t>(kSatInf), 4294967295u);
  EXPECT_EQ(saturating_floor<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_floor<std::int64_t>(-9.3e18), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_ceil<std::int64_t>(kSatInf), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_ceil<std::int64_t>(-kSatInf), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_u64(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_u64(-3.0), 0u);
  EXPECT_EQ(saturating_u64(3.9), 3u);
}

}  // namespace
}  // namespace common
