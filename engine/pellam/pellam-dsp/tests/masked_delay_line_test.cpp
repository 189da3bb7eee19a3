/*
 * Tests a power-of-two ring buffer that is filled by write and read by fractional delay, counted
 * back from the newest sample at delay 1.
 */
#include "engine/pellam/pellam-dsp/masked_delay_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

namespace pellam {
namespace {

TEST(MaskedDelayLine, LengthIsThePowerOfTwoAboveTheMargin) {
  const struct {
    // The length is the first power of two that is at least the asked size plus 8: 56 + 8 = 64
    // fits 64, while 57 + 8 = 65 needs 128.
    std::size_t asked, length;
  } cases[] = {{0, 8}, {1, 16}, {8, 16}, {49, 64}, {56, 64}, {57, 128}};
  for (const auto& c : cases) EXPECT_EQ(MaskedDelayLine(c.asked).length(), c.length) << c.asked;
}

// After writing 1, 2, ..., 100 into a 64-sample line the newest sample is
// 100 at delay 1; reads between taps blend linearly, and delays outside
// [1, 62] are held there.
TEST(MaskedDelayLine, ReadsBackByDelayWithTheDelayHeldInside) {
  MaskedDelayLine line(49);
  ASSERT_EQ(line.length(), 64u);
  for (int i = 1; i <= 100; ++i) line.write(static_cast<float>(i));
  const struct {
    double delay;
    // Delay 1.25 blends 0.75 * 100 + 0.25 * 99 = 99.75, and delay 62 reads 100 - 61 = 39. NaN is
    // held at the near end, infinity at the far end.
    float value;
  } cases[] = {{1.0, 100.0f},  {2.0, 99.0f},   {1.25, 99.75f}, {62.0, 39.0f},
               {0.0, 100.0f},  {-5.0, 100.0f}, {63.5, 39.0f},  {1e9, 39.0f},
               {std::numeric_limits<double>::quiet_NaN(), 100.0f}, {std::numeric_limits<double>::infinity(), 39.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(line.read_linear(c.delay), c.value) << c.delay;
}

TEST(MaskedDelayLine, ClearZerosTheSamplesAndKeepsTheWriteIndex) {
  MaskedDelayLine line(8);
  for (int i = 1; i <= 5; ++i) line.write(static_cast<float>(i));
  line.clear();
  EXPECT_EQ(line.read_linear(1.0), 0.0f);
  line.write(7.0f);
  line.write(9.0f);
  EXPECT_EQ(line.read_linear(1.0), 9.0f);
  EXPECT_EQ(line.read_linear(2.0), 7.0f);
  // Delay 3 reaches the slot that held 5.0 before clear.
  EXPECT_EQ(line.read_linear(3.0), 0.0f);
}

TEST(MaskedDelayLine, TinyReadsAreFlushed) {
  MaskedDelayLine line(8);
  line.write(std::numeric_limits<float>::max());
  line.write(std::numeric_limits<float>::max());
  line.write(1e-31f);
  EXPECT_EQ(line.read_linear(1.0), 0.0f);
  EXPECT_EQ(line.read_linear(2.0), std::numeric_limits<float>::max());
  // The stored 1e-31 is far below one rounding step of this result, so the exact comparison holds.
  EXPECT_EQ(line.read_linear(1.5), std::numeric_limits<float>::max() * 0.5f);
}

}  // namespace
}  // namespace pellam
