#include "engine/src/dsp/chorus.h"

#include <cmath>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/tests/non_finite.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

using test::kNaN;

constexpr double kHalfRoot2 = 0.7071067811865476;

// A line whose sample k behind the next write reads k: a tick with x = 0
// then hears its own delay in samples as the wet signal.
std::vector<float> ramp(std::size_t length) {
  std::vector<float> buffer(length, 0.0f);
  for (std::size_t k = 1; k < length; ++k) buffer[length - k] = static_cast<float>(k);
  return buffer;
}

double wet_of(std::pair<double, double> out) { return (out.first - out.second) * kHalfRoot2; }

TEST(Chorus, LineLengthCoversTheLongestDelay) {
  EXPECT_EQ(chorus_line_length(44100.0), 256u);
  EXPECT_EQ(chorus_line_length(48000.0), 278u);
  EXPECT_EQ(chorus_line_length(0.0), 5u);  // a rate below 1 counts as 1
  EXPECT_EQ(chorus_line_length(kNaN), 5u);
  const ChorusLine line = chorus_line_new(48000.0);
  EXPECT_EQ(line.buffer.size(), 278u);
  EXPECT_EQ(chorus_modes_line_new(44100.0).buffer.size(), 256u);
}

TEST(Chorus, DelayFollowsDepthAndLfoAndIsHeldInsideTheLine) {
  struct Case {
    std::size_t length;
    double sample_rate;
    double depth;
    double phase;  // held: the rate is 0
    double delay;
  };
  const Case cases[] = {
      {256, 44100.0, 0.0, 0.0, 154.35},           // the 3.5 ms centre
      {256, 44100.0, 1.0, 0.25, 251.37},          // 5.7 ms at the LFO's top
      {256, 44100.0, 1.0, 0.75, 57.33},           // 1.3 ms at its bottom
      {256, 44100.0, 3.0, 0.25, 251.37},          // depth held to 1
      {256, 44100.0, -1.0, 0.25, 154.35},         // and to 0
      {256, 44100.0, kNaN, 0.25, 154.35},         // NaN depth counts as 0
      {10, 44100.0, 0.0, 0.0, 8.0},               // two short of the line
      {256, 0.0, 1.0, 0.25, 1.0},                 // at least one sample
      {256, kNaN, 1.0, 0.25, 1.0},                // even for a NaN rate
      {278, 48000.0, 0.5, 0.25, 0.0046 * 48000},  // 3.5 + 1.1 ms
  };
  for (const Case& c : cases) {
    ChorusLine line{ramp(c.length), 0, c.phase};
    const double wet = wet_of(chorus_tick(line, 0.0, 0.0, c.depth, c.sample_rate));
    EXPECT_NEAR(wet, c.delay, 1e-9) << c.length << " " << c.sample_rate << " " << c.depth;
  }
}

TEST(Chorus, ImpulseReachesTheTwoNeighbouringTaps) {
  // 154.35 samples: the taps 154 and 155 behind weigh 0.65 and 0.35.
  ChorusLine line = chorus_line_new(44100.0);
  std::vector<double> wet;
  for (int i = 0; i < 300; ++i)
    wet.push_back(wet_of(chorus_tick(line, i == 0 ? 1.0 : 0.0, 2.0, 0.0, 44100.0)));
  for (std::size_t i = 0; i < wet.size(); ++i) {
    const double expected = i == 154 ? 0.65 : i == 155 ? 0.35 : 0.0;
    EXPECT_NEAR(wet[i], expected, 1e-9) << i;
  }
}

TEST(Chorus, DryPassesAndSilenceStaysSilent) {
  ChorusLine line = chorus_line_new(44100.0);
  const auto [left, right] = chorus_tick(line, 0.5, 1.0, 1.0, 44100.0);
  EXPECT_EQ(left, 0.5 * kHalfRoot2);
  EXPECT_EQ(right, 0.5 * kHalfRoot2);

  ChorusLine quiet = chorus_line_new(48000.0);
  for (int i = 0; i < 1000; ++i) {
    const auto out = chorus_tick(quiet, 0.0, 3.0, 1.0, 48000.0);
    ASSERT_EQ(out.first, 0.0);
    ASSERT_EQ(out.second, 0.0);
  }
}

TEST(Chorus, LfoRunsAtTheRateAndHoldsForNoRate) {
  ChorusLine line = chorus_line_new(44100.0);
  chorus_tick(line, 0.0, 11025.0, 1.0, 44100.0);
  EXPECT_EQ(line.phase, 0.25);
  for (int i = 0; i < 3; ++i) chorus_tick(line, 0.0, 11025.0, 1.0, 44100.0);
  EXPECT_EQ(line.phase, 0.0);  // a whole cycle wraps
  line.phase = 0.4;
  chorus_tick(line, 0.0, -5.0, 1.0, 44100.0);
  chorus_tick(line, 0.0, kNaN, 1.0, 44100.0);
  EXPECT_EQ(line.phase, 0.4);
  // A zero rate of samples would make the step infinite; the phase stays usable.
  chorus_tick(line, 0.0, 5.0, 1.0, 0.0);
  EXPECT_GE(line.phase, 0.0);
  EXPECT_LT(line.phase, 1.0);
}

// A render may work out a chunk's delays ahead of its samples: the two
// halves must give what the whole tick gives, to the bit, with the exact
// sine and the faster one, at rates that hold the LFO and that move it,
// and for chunks of every length.
TEST(Chorus, DelaysAheadThenTicksGiveWhatTheTickGives) {
  for (const bool exact : {true, false}) {
    for (const double rate : {0.0, 0.7, 9.0}) {
      ChorusLine whole = chorus_line_new(48000.0);
      ChorusLine halves = chorus_line_new(48000.0);
      std::vector<double> delays(64);
      std::size_t n = 0;
      for (const std::size_t chunk : {1U, 64U, 17U, 63U, 40U, 64U, 5U}) {
        for (int repeat = 0; repeat < 30; ++repeat) {
          chorus_delays(halves, rate, 0.8, 48000.0, exact, std::span<double>(delays).first(chunk));
          for (std::size_t i = 0; i < chunk; ++i, ++n) {
            const double x = std::sin(0.01 * static_cast<double>(n)) * 0.5;
            const auto a = chorus_tick(whole, x, rate, 0.8, 48000.0, exact);
            const auto b = chorus_tick_at(halves, x, delays[i]);
            ASSERT_EQ(a.first, b.first) << exact << " " << rate << " " << n;
            ASSERT_EQ(a.second, b.second) << exact << " " << rate << " " << n;
          }
        }
      }
      EXPECT_EQ(whole.phase, halves.phase);
      EXPECT_EQ(whole.position, halves.position);
    }
  }
}

TEST(ChorusModes, BothOffPassesTheInputButStillWritesIt) {
  ChorusModesLine line = chorus_modes_line_new(44100.0);
  line.phase_i = 0.1;
  line.phase_ii = 0.2;
  const auto [left, right] = chorus_modes_tick(line, 0.3, false, false, 44100.0);
  EXPECT_EQ(left, 0.3);
  EXPECT_EQ(right, 0.3);
  EXPECT_EQ(line.phase_i, 0.1);
  EXPECT_EQ(line.phase_ii, 0.2);
  EXPECT_EQ(line.position, 1u);
  EXPECT_EQ(line.buffer[0], 0.3f);
}

TEST(ChorusModes, SwitchesPickTheLfo) {
  // Phases that land on the top of I's sine and the bottom of II's.
  constexpr double kRate = 44100.0;
  struct Case {
    bool chorus_i;
    bool chorus_ii;
    double delay_seconds;
  };
  const Case cases[] = {
      {true, false, 0.0046},  // I at +1
      {false, true, 0.0024},  // II at -1
      {true, true, 0.0035},   // their mean, 0
  };
  for (const Case& c : cases) {
    ChorusModesLine line{ramp(256), 0, 0.25 - 0.513 / kRate, 0.75 - 0.863 / kRate};
    const auto out = chorus_modes_tick(line, 0.0, c.chorus_i, c.chorus_ii, kRate);
    EXPECT_NEAR(wet_of(out), c.delay_seconds * kRate, 1e-6) << c.chorus_i << c.chorus_ii;
    EXPECT_NEAR(line.phase_i, 0.25, 1e-15);  // both LFOs run whichever is heard
    EXPECT_NEAR(line.phase_ii, 0.75, 1e-15);
  }
}

TEST(Chorus, TicksAllocateNothing) {
  ChorusLine line = chorus_line_new(48000.0);
  ChorusModesLine modes = chorus_modes_line_new(48000.0);
  const test::CountedHeapCalls heap;
  for (int i = 0; i < 2000; ++i) {
    const double x = std::sin(i * 0.01);
    chorus_tick(line, x, 0.7, 0.8, 48000.0);
    chorus_modes_tick(modes, x, i % 3 != 0, i % 2 == 0, 48000.0);
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace engine
