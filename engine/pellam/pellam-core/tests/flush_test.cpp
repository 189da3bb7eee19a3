/*
 * Feeds one table of floats, on both sides of the 1e-30 floor and of the finite range, through
 * flush_f32, flush_f64 and flush_tiny_f32.
 */
#include "engine/pellam/pellam-core/flush.h"

#include <gtest/gtest.h>

#include <limits>

namespace pellam {
namespace {

TEST(Flush, TinyAndNonFiniteValuesBecomeZero) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kMax = std::numeric_limits<float>::max();
  const struct {
    float in;
    float audio;  // flush_f32
    bool tiny_passes;  // flush_tiny_f32 keeps the input
  } cases[] = {
      {0.0f, 0.0f, true},        {1e-30f, 1e-30f, true},   {-1e-30f, -1e-30f, true},
      {9e-31f, 0.0f, false},     {-9e-31f, 0.0f, false},   {1e-38f, 0.0f, false},
      {1e-45f, 0.0f, false},     {0.5f, 0.5f, true},       {-3.0f, -3.0f, true},
      {kMax, kMax, true},        {-kMax, -kMax, true},     {kInf, 0.0f, true},
      {-kInf, 0.0f, true},       {kNaN, 0.0f, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flush_f32(c.in), c.audio) << c.in;
    // 1e-30f widens to slightly above 1e-30, so the boundary rows pass the 64-bit floor too.
    EXPECT_EQ(flush_f64(static_cast<double>(c.in)), static_cast<double>(c.audio)) << c.in;
    const float t = flush_tiny_f32(c.in);
    if (c.tiny_passes) {
      // NaN equals nothing, itself included, so a passed NaN shows as both sides differing from
      // themselves.
      EXPECT_TRUE(t == c.in || (t != t && c.in != c.in)) << c.in;
    } else {
      EXPECT_EQ(t, 0.0f) << c.in;
    }
  }
  // Beyond the float range but finite in 64 bits, so it must survive.
  EXPECT_EQ(flush_f64(1e300), 1e300);
  EXPECT_EQ(flush_f64(std::numeric_limits<double>::infinity()), 0.0);
}

}  // namespace
}  // namespace pellam
