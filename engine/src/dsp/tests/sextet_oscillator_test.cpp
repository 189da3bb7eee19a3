/*
 * Checks single samples of a three-wave oscillator against values worked out by hand, then its
 * phase wrapping, then its heap use. The tick is handed the phase and the step as arguments on
 * each call, so the cases share no running state and their order does not matter.
 */
#include "engine/src/dsp/sextet_oscillator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

struct SextetCase {
  bool saw, pulse, tri;
  double shape, width, phase, dt;
  double expected;
};

TEST(SextetOscTick, MeanOfTheWavesSwitchedOn) {
  // The plain saw is 2 x phase - 1, so phase 0.25 gives -0.5. At phase 0.005 that would be -0.99,
  // but a step of 0.01 puts the phase inside the smoothed edge, which lifts it by 0.25 to -0.74.
  const SextetCase cases[] = {
      {false, false, false, 0.0, 0.5, 0.25, 0.0, 0.0},
      {false, false, false, 0.7, 0.5, 0.0, 0.01, 0.0},
      {true, false, false, 0.0, 0.5, 0.25, 0.0, -0.5},  // the saw
      {true, false, false, 1.0, 0.5, 0.25, 0.0, 0.0},   // shape 1: the triangle
      {true, false, false, 1.0, 0.5, 0.0, 0.0, 1.0},    // which starts at its peak
      {true, false, false, 0.5, 0.5, 0.0, 0.0, 0.0},    // half saw (-1), half triangle (+1)
      {false, false, true, 0.0, 0.5, 0.5, 0.0, -1.0},
      {false, true, false, 0.0, 0.05, 0.5, 0.0, -1.0},  // width held to 0.1
      {false, true, false, 0.0, 0.05, 0.09, 0.0, 1.0},
      {false, true, false, 0.0, 0.95, 0.91, 0.0, -1.0},  // and to 0.9
      {true, true, true, 0.0, 0.5, 0.25, 0.0, (-0.5 + 1.0 + 0.0) / 3.0},
      {true, false, true, 0.0, 0.5, 0.25, 0.0, -0.25},
      {true, false, false, 0.0, 0.5, 0.005, 0.01, -0.74},  // smoothed after the wrap
      {true, false, false, 0.0, 0.5, 0.0, 0.01, 0.0},      // half the edge at the wrap
      {false, true, false, 0.0, 0.3, 0.3, 0.01, 0.0},      // and at the falling edge
      {false, true, false, 0.0, 0.3, 0.2, -0.5, 1.0},      // a negative step smooths nothing
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(sextet_osc_tick(c.saw, c.pulse, c.tri, c.shape, c.width, c.phase, c.dt), c.expected, 1e-12)
        << "saw " << c.saw << " pulse " << c.pulse << " tri " << c.tri << " phase " << c.phase;
  }
}

// 0.25, 1.25 and -0.75 are exact in binary, so wrapping loses nothing and the results can be
// compared for equality.
TEST(SextetOscTick, PhasesAreWrappedFirst) {
  for (const double dt : {0.0, 0.02}) {
    for (const double shape : {0.0, 0.4}) {
      const double at = sextet_osc_tick(true, true, true, shape, 0.3, 0.25, dt);
      EXPECT_EQ(sextet_osc_tick(true, true, true, shape, 0.3, 1.25, dt), at);
      EXPECT_EQ(sextet_osc_tick(true, true, true, shape, 0.3, -0.75, dt), at);
    }
  }
}

TEST(SextetOscTick, NoSampleAllocates) {
  double sink = 0.0;
  const test::CountedHeapCalls heap;
  for (int i = 0; i < 256; ++i) {
    // The phase climbs to about 2.8 unwrapped, so the count also covers wrapping and changing wave
    // mixes.
    sink += sextet_osc_tick(true, i % 2 == 0, i % 3 == 0, 0.3, 0.4, i * 0.011, 0.011);
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace engine
