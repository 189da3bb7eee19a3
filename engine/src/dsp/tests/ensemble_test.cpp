#include "engine/src/dsp/ensemble.h"

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/src/tests/non_finite.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

using test::kNaN;

// The Split's delays with every clock figure at its fallback.
constexpr EnsembleBounds kSplitBounds{0.00128,  0.002432, 0.000768, 0.00384,
                                      0.000288, 0.00128,  0.000128, 0.000384};

// A ring whose sample k behind the next write reads k: a tick with x = 0
// returns half the mean of its taps' delays in samples.
EnsembleLine ramp_line(double sample_rate, const EnsembleBounds& bounds) {
  EnsembleLine line = ensemble_line_new(sample_rate, bounds);
  for (std::size_t k = 1; k < kEnsembleLength; ++k)
    line.buffer[kEnsembleLength - k] = static_cast<float>(k);
  return line;
}

TEST(Ensemble, OtherModesPassTheInputAndTouchNothing) {
  for (const std::uint64_t mode : {std::uint64_t{0}, std::uint64_t{4}, UINT64_MAX}) {
    EnsembleLine line = ensemble_line_new(48000.0, kSplitBounds);
    EXPECT_EQ(ensemble_tick(line, 0.25f, mode, 0.5), 0.25f);
    EXPECT_EQ(line.write, 0u);
    EXPECT_EQ(line.buffer[0], 0.0f);
    EXPECT_EQ(line.phases[0], 0.0);
    EXPECT_EQ(line.phases[1], 1.0 / 3.0);
    EXPECT_EQ(line.phases[2], 2.0 / 3.0);
  }
}

TEST(Ensemble, LfoRatesFollowModeAndDepth) {
  constexpr double kRate = 48000.0;
  struct Case {
    std::uint64_t mode;
    double depth;
    double hz[3];  // per LFO; 0 for one the mode leaves alone
  };
  const Case cases[] = {
      {1, 1.0, {4.0, 8.0, 0.0}}, {1, 0.0, {0.3, 0.6, 0.0}},     {1, kNaN, {0.3, 0.6, 0.0}},
      {1, 5.0, {4.0, 8.0, 0.0}}, {2, 1.0, {0.4, 0.0, 0.0}},     {2, 0.0, {0.4, 0.0, 0.0}},
      {3, 1.0, {3.5, 3.5, 3.5}}, {3, -1.0, {0.25, 0.25, 0.25}},
  };
  for (const Case& c : cases) {
    EnsembleLine line = ensemble_line_new(kRate, kSplitBounds);
    const std::array<double, 3> start = line.phases;
    ensemble_tick(line, 0.0f, c.mode, c.depth);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(line.phases[k] - start[k], c.hz[k] / kRate, 1e-15)
          << c.mode << " " << c.depth << " " << k;
    }
    EXPECT_EQ(line.write, 1u);
  }
}

TEST(Ensemble, TapDelaysAreHeldToTheRing) {
  struct Case {
    double sample_rate;
    double seconds;  // both chorus bounds
    double samples;
  };
  const Case cases[] = {
      {48000.0, 0.001, 48.0}, {48000.0, 0.0, 1.0},  {48000.0, -0.5, 1.0},
      {48000.0, 1.0, 8190.0}, {48000.0, kNaN, 1.0}, {0.0, 0.5, 1.0},  // a rate of 0 counts as 1
  };
  for (const Case& c : cases) {
    EnsembleBounds bounds = kSplitBounds;
    bounds.chorus_min = bounds.chorus_max = c.seconds;
    EnsembleLine line = ramp_line(c.sample_rate, bounds);
    EXPECT_NEAR(ensemble_tick(line, 0.0f, kEnsembleChorus, 0.5), c.samples / 2.0, 1e-3)
        << c.seconds;
  }
}

TEST(Ensemble, TrianglesSweepBetweenTheBounds) {
  constexpr double kRate = 48000.0;
  // Phase mode at depth 0.5: bounds halfway between the depth-0 and depth-1
  // pairs, the LFO just reaching the top of its triangle.
  EnsembleLine phase = ramp_line(kRate, EnsembleBounds{0, 0, 0, 0, 0.001, 0.003, 0.002, 0.004});
  phase.phases[0] = 0.5 - 0.4 / kRate;
  EXPECT_NEAR(ensemble_tick(phase, 0.0f, kEnsemblePhase, 0.5), 0.0035 * kRate / 2.0, 1e-3);
  // Ensemble mode from the start: triangles near 0, 2/3 and 2/3.
  EnsembleLine ensemble = ramp_line(kRate, EnsembleBounds{0, 0, 0.001, 0.004, 0, 0, 0, 0});
  const double expected = (48.0 + 144.0 + 144.0) / 3.0;
  EXPECT_NEAR(ensemble_tick(ensemble, 0.0f, kEnsembleEnsemble, 0.0), expected / 2.0, 0.01);
}

TEST(Ensemble, ModesShareTheRingAndThePhases) {
  constexpr double kRate = 1000.0;
  EnsembleBounds bounds;
  bounds.chorus_min = 0.002;
  bounds.chorus_max = 0.006;
  bounds.ensemble_min = bounds.ensemble_max = 0.010;  // ten samples
  EnsembleLine line = ensemble_line_new(kRate, bounds);
  for (int i = 0; i < 100; ++i) ensemble_tick(line, static_cast<float>(i), kEnsembleChorus, 0.3);
  ensemble_tick(line, 7.0f, 0, 0.3);  // off: nothing moves
  const std::array<double, 3> before = line.phases;
  const float out = ensemble_tick(line, 100.0f, kEnsembleEnsemble, 0.0);
  EXPECT_FLOAT_EQ(out, 0.5f * 100.0f + 0.5f * 90.0f);  // ten behind: written in chorus mode
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(line.phases[k] - before[k], 0.25 / kRate, 1e-12);
  EXPECT_EQ(line.write, 101u);
}

TEST(Ensemble, SilenceStaysSilent) {
  for (const std::uint64_t mode : {kEnsembleChorus, kEnsemblePhase, kEnsembleEnsemble}) {
    EnsembleLine line = ensemble_line_new(44100.0, kSplitBounds);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(ensemble_tick(line, 0.0f, mode, 0.7), 0.0f);
  }
}

TEST(Ensemble, TickAllocatesNothing) {
  EnsembleLine line = ensemble_line_new(48000.0, kSplitBounds);
  const test::CountedHeapCalls heap;
  for (int i = 0; i < 3000; ++i) {
    ensemble_tick(line, static_cast<float>(std::sin(i * 0.02)), static_cast<std::uint64_t>(i % 5),
                  0.6);
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace engine
