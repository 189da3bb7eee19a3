/*
 * Checks a newly built spring line: first how its buffer is sized from the sample rate, then the
 * values its fields start with. Nothing is played through the line here.
 */
#include "engine/src/dsp/spring_line.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(SpringLine, StrideIsThePowerOfTwoAboveTheSpan) {
  struct Case {
    double sample_rate;
    std::uint64_t stride;
  };
  // Scaling the 1800 + 64 noted at 96,000 to the rate fits the other finite rows: 48,000 gives 900
  // + 64 = 964, hence 1024. The NaN row is left with the 64 alone, already a power of two.
  const Case cases[] = {
      {44100.0, 1024},
      {48000.0, 1024},
      {8000.0, 256},
      {768000.0, 16384},
      {96000.0, 2048},                                   // 1800 + 64
      {std::numeric_limits<double>::infinity(), 16384},  // held at the tank's highest rate
      {std::numeric_limits<double>::quiet_NaN(), 64},
  };
  for (const Case& c : cases) {
    const SpringLine line = line_trio_line_new(c.sample_rate);
    EXPECT_EQ(line.stride, c.stride) << c.sample_rate;
    // Stride minus one works as an index mask because the stride is a power of two.
    EXPECT_EQ(line.mask, c.stride - 1) << c.sample_rate;
    EXPECT_EQ(line.segment_samples.size(), kSpringSegments * c.stride) << c.sample_rate;
  }
}

TEST(SpringLine, NewLineFields) {
  // Two rates show that these starting values, the delay of 300 included, do not scale with the
  // rate.
  for (const double rate : {44100.0, 48000.0}) {
    const SpringLine line = line_trio_line_new(rate);
    for (const float s : line.segment_samples) ASSERT_EQ(s, 0.0f);
    for (const double s : line.allpass_states) ASSERT_EQ(s, 0.0);
    EXPECT_EQ(line.allpass_states.size(), 160u);
    for (std::size_t j = 0; j < kSpringSegments; ++j) {
      EXPECT_EQ(line.lowpass_states[j], 0.0);
      EXPECT_EQ(line.current_gains[j], 0.9);
      EXPECT_EQ(line.target_gains[j], 0.9);
    }
    EXPECT_EQ(line.write_position, 0u);
    EXPECT_EQ(line.feedback, 0.0);
    EXPECT_EQ(line.segment_delay, 300.0);
    EXPECT_EQ(line.allpass_coefficient, -0.6);
    EXPECT_EQ(line.lowpass_coefficient, 0.5);
    EXPECT_EQ(line.sections, 7u);
    EXPECT_EQ(line.output_gain, 1.0);
  }
}

}  // namespace
}  // namespace engine
