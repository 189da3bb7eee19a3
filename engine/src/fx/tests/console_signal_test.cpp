#include "engine/src/fx/console_signal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

// A time constant t reaches 1 - 1/e of a step after t seconds; a corner f
// is the time constant 1 / (2 pi f).
TEST(ConsoleSignal, OnePoleCoefficientsMatchTheirTimeConstants) {
  const double rate = 48000.0;
  double y = 0.0;
  const double c = one_pole_time_coefficient(0.01, rate);
  for (int n = 0; n < 480; ++n) one_pole_step(y, 1.0, c);
  EXPECT_NEAR(y, 1.0 - std::exp(-1.0), 1e-3);
  EXPECT_DOUBLE_EQ(one_pole_corner_coefficient(100.0, rate),
                   one_pole_time_coefficient(1.0 / (common::kTwoPi * 100.0), rate));
  double decaying = 1e-190;
  one_pole_step_flushed(decaying, 0.0, 0.5, 1e-200);
  EXPECT_NE(decaying, 0.0);
  for (int n = 0; n < 40; ++n) one_pole_step_flushed(decaying, 0.0, 0.5, 1e-200);
  EXPECT_EQ(decaying, 0.0);
}

TEST(ConsoleSignal, NoiseIsTheXorshiftTripleInBothScales) {
  ConsoleNoise a, b;
  // 0x12345678 stepped once by 13/17/5.
  std::uint32_t x = 0x12345678u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  EXPECT_EQ(a.step(), x);
  EXPECT_EQ(b.uniform(), static_cast<float>(x) * 0x1p-32f * 2.0f - 1.0f);
  double sum = 0.0, lowest = 1.0, highest = -1.0;
  for (int n = 0; n < 100000; ++n) {
    const double v = a.uniform_closed();
    sum += v;
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  EXPECT_NEAR(sum / 100000.0, 0.0, 0.01);
  EXPECT_LT(lowest, -0.999);
  EXPECT_GT(highest, 0.999);
}

}  // namespace
}  // namespace engine
