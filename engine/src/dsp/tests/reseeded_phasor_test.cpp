#include "engine/src/dsp/reseeded_phasor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace engine {
namespace {

template <std::uint32_t Interval>
std::vector<int> due_samples(int samples) {
  ReseededPhasors<1, Interval> phasors;
  std::vector<int> due;
  for (int n = 0; n < samples; ++n) {
    if (phasors.reseed_due()) due.push_back(n);
  }
  return due;
}

// The first sample, then every Interval-th, and no other.
TEST(ReseededPhasors, ReseedIsDueOnTheFirstSampleThenEveryInterval) {
  EXPECT_EQ(due_samples<1>(4), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(due_samples<3>(10), (std::vector<int>{0, 3, 6, 9}));
  EXPECT_EQ(due_samples<256>(800), (std::vector<int>{0, 256, 512, 768}));
}

// Each lane turns by its own step's angle, and only the lanes asked for:
// a quarter turn's exact sine and cosine walk the circle's four points
// exactly.
TEST(ReseededPhasors, TurnRotatesEachLaneByItsStep) {
  ReseededPhasors<3, 256> phasors;
  phasors.step_sine = {1.0, 0.0, 1.0};
  phasors.step_cosine = {0.0, -1.0, 0.0};
  const double quarter_sines[] = {1.0, 0.0, -1.0, 0.0};
  const double quarter_cosines[] = {0.0, -1.0, 0.0, 1.0};
  for (int n = 0; n < 4; ++n) {
    phasors.turn(2);
    EXPECT_EQ(phasors.sine[0], quarter_sines[n]) << n;
    EXPECT_EQ(phasors.cosine[0], quarter_cosines[n]) << n;
    EXPECT_EQ(phasors.sine[1], 0.0) << n;  // half turns: the sine stays 0
    EXPECT_EQ(phasors.cosine[1], n % 2 == 0 ? -1.0 : 1.0) << n;
    EXPECT_EQ(phasors.sine[2], 0.0) << n;  // not asked for: left as it was
    EXPECT_EQ(phasors.cosine[2], 1.0) << n;
  }
  // A general step: one turn is the exact rotation's two products.
  const double a = 0.3;
  const double b = 2.0 * std::numbers::pi * 0.01;
  ReseededPhasors<1, 256> one;
  one.sine[0] = std::sin(a);
  one.cosine[0] = std::cos(a);
  one.step_sine[0] = std::sin(b);
  one.step_cosine[0] = std::cos(b);
  one.turn(1);
  EXPECT_NEAR(one.sine[0], std::sin(a + b), 1e-15);
  EXPECT_NEAR(one.cosine[0], std::cos(a + b), 1e-15);
}

}  // namespace
}  // namespace engine
