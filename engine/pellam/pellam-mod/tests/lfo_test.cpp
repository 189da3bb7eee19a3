/*
 * Checks LfoState, which turns an LfoInput and a time step into one output value and keeps the
 * position, cycle index, random pair, fade time and smoothing between calls. The first advance
 * after construction or restart places the LFO at its start phase and ignores the time step; later
 * calls move it by rate x dt. release and restart act between those calls. Most tests compare
 * exactly, because rounding is part of what is kept: the last ones hash the output bits and hold
 * advance_lanes to the result of stepping a copy sample by sample.
 */
#include "engine/pellam/pellam-mod/lfo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr double kLfoInf = std::numeric_limits<double>::infinity();
constexpr double kLfoNaN = std::numeric_limits<double>::quiet_NaN();
// The largest float below 1, which is where a held cycle end is read. Phase 1 itself would wrap to
// 0 and give the start of the shape.
constexpr float kLfoLast = 0.99999994f;  // 1 - 2^-24
// A saw is 2 x phase - 1, so at the phase above it gives 2 x (1 - 2^-24) - 1.
constexpr float kLfoSawTop = 0.99999988f;  // 1 - 2^-23

// Fade, smoothing, clock, bar position and points keep their defaults; tests that need them set
// them afterwards.
LfoInput lfo_input(std::uint8_t shape, std::uint8_t mode, std::uint8_t trig, float phase, float rate) {
  LfoInput in;
  in.settings.shape = shape;
  in.settings.mode = mode;
  in.settings.trig = trig;
  in.settings.phase = phase;
  in.rate = rate;
  return in;
}

// A drawn cycle with every kind of segment: a straight one, a slow and a
// quick bend, and the wrap from the last point to the first.
LfoShape lfo_test_shape() {
  LfoShape shape;
  // A point is x, level and bend, with x rising. The bend shapes the segment that starts at its
  // point: progress g along it becomes g raised to 2^(2 x bend), so 0.5 squares it and a negative
  // bend makes it rise quickly at first.
  shape.points[0] = {0.1f, -0.5f, 0.0f};
  shape.points[1] = {0.4f, 0.8f, 0.5f};
  shape.points[2] = {0.7f, 0.2f, -0.3f};
  shape.count = 3;
  return shape;
}

// The value of a shape at phase p, read from a fresh instance that starts
// there and does not move.
float lfo_value_at(std::uint8_t shape, float p, const LfoShape* drawn = nullptr) {
  // Note trigger starts the LFO at the given phase whatever the clock says, and a rate of 0 keeps
  // it there. Fade and smoothing are not set, so the result is the bare shape.
  LfoInput in = lfo_input(shape, kLfoLoop, kLfoNote, p, 0.0f);
  in.shape = drawn;
  LfoState state;
  return state.advance(in, 0.0);
}

TEST(Lfo, ShapesAtTheirKeyPhases) {
  // These compare exactly. The square is tested at the last float below 0.5 and at 0.5 itself,
  // which pins the side its edge belongs to.
  const struct {
    std::uint8_t shape;
    float phase;
    float want;
  } cases[] = {
      {kLfoTriangle, 0.0f, 0.0f},  {kLfoTriangle, 0.125f, 0.5f}, {kLfoTriangle, 0.25f, 1.0f},
      {kLfoTriangle, 0.5f, 0.0f},  {kLfoTriangle, 0.75f, -1.0f}, {kLfoSaw, 0.0f, -1.0f},
      {kLfoSaw, 0.5f, 0.0f},       {kLfoSaw, 0.75f, 0.5f},       {kLfoRamp, 0.0f, 1.0f},
      {kLfoRamp, 0.25f, 0.5f},     {kLfoRamp, 0.5f, 0.0f},       {kLfoSquare, 0.0f, 1.0f},
      {kLfoSquare, 0.49999997f, 1.0f}, {kLfoSquare, 0.5f, -1.0f}, {kLfoSquare, 0.75f, -1.0f},
      {kLfoSine, 0.0f, 0.0f},      {kLfoSine, 0.5f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lfo_value_at(c.shape, c.phase), c.want) << int(c.shape) << " at " << c.phase;
  }
  EXPECT_NEAR(lfo_value_at(kLfoSine, 0.25f), 1.0f, 1e-6f);
  EXPECT_NEAR(lfo_value_at(kLfoSine, 0.75f), -1.0f, 1e-6f);
  // A shape above the last, and a drawn one with no points, give silence.
  EXPECT_EQ(lfo_value_at(kLfoDrawn, 0.3f), 0.0f);
  EXPECT_EQ(lfo_value_at(9, 0.3f), 0.0f);

  // From phase 0, Triangle, Saw and Sine rise and Ramp falls.
  const struct {
    std::uint8_t shape;
    float sign;
  } starts[] = {{kLfoTriangle, 1.0f}, {kLfoSaw, 1.0f}, {kLfoSine, 1.0f}, {kLfoRamp, -1.0f}};
  for (const auto& s : starts) {
    LfoState state;
    const LfoInput in = lfo_input(s.shape, kLfoLoop, kLfoNote, 0.0f, 2.0f);
    // The first call gives the value at phase 0 whatever its dt; the second is 2/3000 of a cycle
    // further on, so the difference has the sign of the starting slope.
    const float first = state.advance(in, 1.0 / 3000.0);
    const float second = state.advance(in, 1.0 / 3000.0);
    EXPECT_GT((second - first) * s.sign, 0.0f) << int(s.shape);
  }
}

TEST(Lfo, StartPhaseFollowsTheTrigger) {
  const struct {
    std::uint8_t trig;
    double clock;
    double bar;
    // The start is rate x time + phase: with Free that is 2 x 10.25 + 0.1 = 20.6, in cycle 20. The
    // phase is a float widened to double, so the sum has to be written with 0.1f to match exactly.
    double want;
  } cases[] = {
      {kLfoFree, 10.25, 0.5, 2.0 * 10.25 + 0.1f},
      {kLfoNote, 10.25, 0.5, 0.1f},
      {kLfoBar, 10.25, 0.5, 2.0 * 0.5 + 0.1f},
  };
  for (const auto& c : cases) {
    LfoInput in = lfo_input(kLfoSaw, kLfoLoop, c.trig, 0.1f, 2.0f);
    in.clock_seconds = c.clock;
    in.bar_seconds = c.bar;
    LfoState state;
    // The 0.01 s given here must not show in the position, because a first step only places the
    // LFO.
    state.advance(in, 0.01);
    EXPECT_EQ(state.position, c.want) << int(c.trig);
    EXPECT_EQ(state.cycle, static_cast<std::int64_t>(std::floor(c.want))) << int(c.trig);
    // Later steps move by rate times dt from there, whatever the clock says,
    // except on the bar trigger, which reads the bar position every call.
    in.clock_seconds += 100.0;
    in.bar_seconds = 0.75;
    state.advance(in, 0.125);
    // With a step of 0.125 s at rate 2, Free and Note move by 0.25 although the clock jumped 100
    // s. Bar gives 2 x 0.75 + 0.1 whatever dt is.
    EXPECT_EQ(state.position, c.trig == kLfoBar ? 2.0 * 0.75 + 0.1f : c.want + 0.25) << int(c.trig);
  }
}

TEST(Lfo, BarTriggerIsAtTheStartPhaseOnEveryBarLine) {
  const float rates[] = {0.5f, 1.7f, 3.0f, 100.0f};
  // The times return to 0 from several places and also repeat it. Since the position is worked out
  // afresh from the bar time, no rounding error from earlier steps may be left at a bar line.
  const double bar_times[] = {0.0, 0.4, 0.9, 1.35, 0.0, 0.7, 1.9, 2.0, 0.0, 0.0, 0.3, 0.0};
  for (std::uint8_t shape : {kLfoSine, kLfoTriangle, kLfoSaw, kLfoSquare}) {
    for (float rate : rates) {
      LfoInput in = lfo_input(shape, kLfoLoop, kLfoBar, 0.3f, rate);
      LfoState state;
      for (double bar : bar_times) {
        in.bar_seconds = bar;
        const float v = state.advance(in, 0.05);
        if (bar == 0.0) {
          EXPECT_EQ(state.position, double{0.3f}) << rate;
          EXPECT_EQ(v, lfo_value_at(shape, 0.3f)) << int(shape) << " " << rate;
        }
      }
    }
  }
}

TEST(Lfo, EnvelopeModeHoldsHalfACycleUntilReleasedThenRunsToTheEnd) {
  LfoState state;
  const LfoInput in = lfo_input(kLfoSaw, kLfoEnvelope, kLfoNote, 0.0f, 2.0f);
  const double dt = 16.0 / 48000.0;
  // 2000 steps of 1/3000 s at 2 Hz would cover 1.33 cycles, well past the hold at 0.5, where a saw
  // stands at 0.
  for (int i = 0; i < 2000; ++i) state.advance(in, dt);
  EXPECT_EQ(state.position, 0.5);
  EXPECT_EQ(state.output, 0.0f);

  state.release();
  float previous = state.output;
  for (int i = 0; i < 2000; ++i) {
    const float v = state.advance(in, dt);
    EXPECT_GE(v, previous);
    // The saw must climb to its top without dropping to -1. At position 1 the value is therefore
    // read at the last phase below 1, not at the wrapped phase 0.
    EXPECT_LE(v, kLfoSawTop);
    previous = v;
  }
  EXPECT_EQ(state.position, 1.0);
  EXPECT_EQ(previous, kLfoSawTop);
  // Held there however long it runs.
  EXPECT_EQ(state.advance(in, 1000.0), kLfoSawTop);
}

TEST(Lfo, OneShotHoldsTheEndOfItsFirstCycle) {
  const LfoShape drawn = lfo_test_shape();
  for (std::uint8_t shape : {kLfoSine, kLfoTriangle, kLfoSaw, kLfoRamp, kLfoSquare, kLfoDrawn}) {
    // The held value is that of the last phase before the wrap, worked out through a fresh
    // instance for the shape in hand.
    const float want = lfo_value_at(shape, kLfoLast, &drawn);
    LfoInput in = lfo_input(shape, kLfoOneShot, kLfoNote, 0.25f, 2.0f);
    in.shape = &drawn;
    LfoState state;
    // From phase 0.25, 100 steps of 0.02 cycle would reach 2.25, so the position has been stopped
    // at 1.
    for (int i = 0; i < 100; ++i) state.advance(in, 0.01);
    EXPECT_EQ(state.position, 1.0) << int(shape);
    for (double dt : {0.01, 0.4, 1000.0, 1e6}) {
      EXPECT_EQ(state.advance(in, dt), want) << int(shape) << " " << dt;
    }
    // A release changes nothing.
    state.release();
    EXPECT_EQ(state.advance(in, 0.01), want) << int(shape);
  }
}

TEST(Lfo, ReleaseLetsOnlyAnEnvelopeLoopFinishItsCycle) {
  const struct {
    std::uint8_t mode;
    double before;     // position when released
    double after_one;  // after half a cycle more
    float out_one;
    double after_two;  // after a whole cycle more
  } cases[] = {
      {kLfoEnvelopeLoop, 2.25, 2.75, 0.5f, 3.0},
      {kLfoEnvelopeLoop, 2.0, 2.0, kLfoSawTop, 2.0},
      {kLfoLoop, 2.25, 2.75, 0.5f, 3.25},
  };
  for (const auto& c : cases) {
    const LfoInput in = lfo_input(kLfoSaw, c.mode, kLfoNote, 0.0f, 1.0f);
    LfoState state;
    state.advance(in, 0.0);
    state.advance(in, c.before);
    state.release();
    EXPECT_EQ(state.advance(in, 0.5), c.out_one) << int(c.mode) << " " << c.before;
    EXPECT_EQ(state.position, c.after_one);
    state.advance(in, 0.5);
    EXPECT_EQ(state.position, c.after_two);
    if (c.mode == kLfoEnvelopeLoop) {
      EXPECT_EQ(state.advance(in, 10.0), kLfoSawTop);
      EXPECT_EQ(state.position, c.after_two);
    }
  }
}

TEST(Lfo, ReleaseIsDoneOnceAndARestartClearsIt) {
  const LfoInput in = lfo_input(kLfoSaw, kLfoEnvelopeLoop, kLfoNote, 0.0f, 1.0f);
  LfoState state;
  state.advance(in, 0.0);
  state.advance(in, 2.25);
  state.release();
  EXPECT_TRUE(state.released);
  EXPECT_EQ(state.end, 3.0);
  state.advance(in, 0.5);
  // Moved by hand so that a release which computed its end again would give 6 and not 3.
  state.position = 5.5;  // a second release must not move the end
  state.release();
  EXPECT_EQ(state.end, 3.0);

  state.restart();
  EXPECT_FALSE(state.released);
  EXPECT_FALSE(state.started);
  EXPECT_EQ(state.elapsed, 0.0);
  // The end goes back to infinity, which is why the LFO can run to 7.5 below, past the old end of
  // 3.
  EXPECT_EQ(state.end, kLfoInf);
  state.advance(in, 0.0);
  EXPECT_EQ(state.position, 0.0);
  state.advance(in, 7.5);
  EXPECT_EQ(state.position, 7.5);
}

// A note that ends before its LFO first runs is released against the old
// note's phase; the new start must still give it one cycle to finish.
TEST(Lfo, ReleasedBeforeItsFirstStepAnEnvelopeLoopStillFinishesOneCycle) {
  const LfoInput in = lfo_input(kLfoSaw, kLfoEnvelopeLoop, kLfoNote, 0.25f, 1.0f);
  LfoState state;
  state.advance(in, 0.0);
  state.advance(in, 40.5);
  state.restart();
  // The position is still 40.5 here, which would put the end at 41. The next first step starts at
  // 0.25 and has to set the end again from there, at 1; with 41 the loop would go on for 40 cycles
  // too many.
  state.release();
  state.advance(in, 0.0);
  EXPECT_EQ(state.position, 0.25);
  EXPECT_EQ(state.end, 1.0);
  state.advance(in, 0.5);
  EXPECT_EQ(state.position, 0.75);
  EXPECT_EQ(state.advance(in, 0.5), kLfoSawTop);
  EXPECT_EQ(state.position, 1.0);
}

TEST(Lfo, FirstStepDrawsCurrentThenNext) {
  const std::uint64_t seed = 0x0123456789ABCDEFull;
  std::uint64_t rng = seed;
  // The same generator is run by hand beside the LFO, so the order of the draws can be told from
  // the values.
  const float first = static_cast<float>(draw_bipolar(rng));
  const float second = static_cast<float>(draw_bipolar(rng));
  const float third = static_cast<float>(draw_bipolar(rng));

  LfoState state;
  state.rng = seed;
  const LfoInput in = lfo_input(kLfoSampleHold, kLfoLoop, kLfoNote, 0.5f, 1.0f);
  EXPECT_EQ(state.advance(in, 0.0), first);
  EXPECT_EQ(state.current, first);
  EXPECT_EQ(state.next, second);
  // A restart draws a fresh pair from where the generator stands.
  state.restart();
  state.advance(in, 0.0);
  EXPECT_EQ(state.current, third);
  // Each draw adds kSplitMixGolden to the generator state, so counting additions counts draws: two
  // for the first start and two for the restart.
  EXPECT_EQ(state.rng, seed + 4 * kSplitMixGolden);
}

TEST(Lfo, RandomPairMovesOnlyWhenTheCycleIndexAdvances) {
  const std::uint64_t seed = 12345;
  // The n-th draw worked out directly from the seed, counted from 1, and mapped from 0..1 to
  // -1..1.
  auto draw = [&](std::uint64_t n) { return static_cast<float>(2.0 * nth_uniform(seed, n) - 1.0); };
  const struct {
    std::uint8_t shape;
    double cycles;  // rate times one step, from phase 0.5
    std::uint64_t draws;
  } cases[] = {
      {kLfoSampleHold, 0.25, 0},    {kLfoSampleHold, 0.5, 1},    {kLfoSampleHold, 1.0, 1},
      {kLfoSampleHold, 16.0, 16},   {kLfoSampleHold, 17.0, 16},  {kLfoSampleHold, 40.0, 16},
      {kLfoSmoothRandom, 3.0, 3},   {kLfoSmoothRandom, 40.0, 16}, {kLfoSampleHold, -3.0, 0},
      {kLfoSaw, 40.0, 0},           {kLfoSquare, 3.0, 0},
  };
  for (const auto& c : cases) {
    LfoState state;
    state.rng = seed;
    const LfoInput in = lfo_input(c.shape, kLfoLoop, kLfoNote, 0.5f, 1.0f);
    state.advance(in, 0.0);
    state.advance(in, c.cycles);
    EXPECT_EQ(state.rng, seed + (2 + c.draws) * kSplitMixGolden) << c.cycles;
    // The shapes without random values leave the cycle index at 0, while the random ones record it
    // even for a backwards step: 0.5 - 3 = -2.5 gives -3.
    EXPECT_EQ(state.cycle, static_cast<std::int64_t>(c.shape == kLfoSaw || c.shape == kLfoSquare
                                                         ? 0.0
                                                         : std::floor(0.5 + c.cycles)))
        << c.cycles;
    EXPECT_EQ(state.current, draw(1 + c.draws)) << c.cycles;
    EXPECT_EQ(state.next, draw(2 + c.draws)) << c.cycles;
  }
}

TEST(Lfo, SmoothRandomEasesFromCurrentToNext) {
  LfoState state;
  state.rng = 99;
  const LfoInput in = lfo_input(kLfoSmoothRandom, kLfoLoop, kLfoNote, 0.0f, 1.0f);
  EXPECT_EQ(state.advance(in, 0.0), state.current);
  // Halfway through the cycle the easing stands at one half, so the value is the mean of the pair.
  EXPECT_NEAR(state.advance(in, 0.5), 0.5f * (state.current + state.next), 1e-6f);
  // At the end of a One-shot the pair stays that of the first cycle, and the
  // value is all but next.
  LfoState once;
  once.rng = 99;
  const LfoInput shot = lfo_input(kLfoSmoothRandom, kLfoOneShot, kLfoNote, 0.0f, 1.0f);
  once.advance(shot, 0.0);
  const float next = once.next;
  // Five cycles are asked for, but the position stops at 1. If the index moved to 1 with it, a new
  // pair would be drawn and the held value would jump.
  const float v = once.advance(shot, 5.0);
  EXPECT_EQ(once.next, next);
  EXPECT_EQ(once.cycle, 0);
  EXPECT_NEAR(v, next, 1e-6f);
}

TEST(Lfo, NonFiniteRateOrTimeGivesTheStartPhase) {
  const struct {
    std::uint8_t trig;
    float phase;
    float rate;
    double clock;
    double bar;
    double dt;  // of the second step
    double want;
  } cases[] = {
      {kLfoNote, 0.3f, static_cast<float>(kLfoNaN), 0.0, 0.0, 0.01, 0.3f},
      {kLfoFree, 0.3f, static_cast<float>(kLfoInf), 1.0, 0.0, 0.01, 0.3f},
      {kLfoFree, 0.3f, -static_cast<float>(kLfoInf), 1.0, 0.0, 0.0, 0.3f},
      {kLfoFree, 0.3f, 1.0f, kLfoInf, 0.0, 0.0, 0.3f},
      {kLfoBar, 0.3f, 1.0f, 0.0, kLfoNaN, 0.01, 0.3f},
      {kLfoNote, 0.3f, 1.0f, 0.0, 0.0, kLfoInf, 0.3f},
      {kLfoNote, 0.3f, 1.0f, 0.0, 0.0, kLfoNaN, 0.3f},
      {kLfoNote, static_cast<float>(kLfoNaN), 1.0f, 0.0, 0.0, kLfoInf, 0.0},
      {kLfoFree, static_cast<float>(kLfoInf), 1.0f, 2.0, 0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    for (std::uint8_t shape : {kLfoSine, kLfoSaw, kLfoSampleHold}) {
      LfoInput in = lfo_input(shape, kLfoLoop, c.trig, c.phase, c.rate);
      in.clock_seconds = c.clock;
      in.bar_seconds = c.bar;
      LfoState state;
      state.advance(in, 0.0);
      const float v = state.advance(in, c.dt);
      EXPECT_EQ(state.position, c.want) << int(c.trig) << " " << c.rate << " " << c.dt;
      EXPECT_EQ(state.cycle, 0);
      EXPECT_TRUE(std::isfinite(v));
      // Sample and hold is left out because its value comes from the generator and cannot be had
      // from a fixed phase.
      if (shape != kLfoSampleHold) {
        EXPECT_EQ(v, lfo_value_at(shape, static_cast<float>(c.want)));
      }
    }
  }
}

TEST(Lfo, FarPhasesWrapToTheirFraction) {
  const struct {
    std::uint8_t trig;
    double clock;
    double dt;
    double want;
    std::uint64_t draws;
  } cases[] = {
      {kLfoFree, 2e9 + 0.5, 0.0, 0.75, 0},         // first step from the clock
      {kLfoNote, 0.0, 1e9 + 0.5, 0.75, 0},         // a step past the limit
      {kLfoNote, 0.0, 1e9 - 1.0, 1e9 - 0.75, 16},  // below it nothing wraps
      {kLfoFree, -3e9, 0.0, 0.25, 0},
  };
  for (const auto& c : cases) {
    LfoInput in = lfo_input(kLfoSampleHold, kLfoLoop, c.trig, 0.25f, 1.0f);
    in.clock_seconds = c.clock;
    LfoState state;
    state.rng = 7;
    state.advance(in, 0.0);
    state.advance(in, c.dt);
    EXPECT_EQ(state.position, c.want) << c.clock << " " << c.dt;
    EXPECT_EQ(state.cycle, static_cast<std::int64_t>(std::floor(c.want)));
    // A wrap is no run of cycles: nothing is drawn for it.
    EXPECT_EQ(state.rng, 7 + (2 + c.draws) * kSplitMixGolden);
    // The next step goes on from the wrapped position, not from the far one.
    state.advance(in, 0.5);
    EXPECT_EQ(state.position, c.want + 0.5);
  }
}

TEST(Lfo, FadeScalesTheShapeByTheShareOfItsTime) {
  // Rate 0 keeps the square at +1, so the output is the fade factor itself.
  LfoInput in = lfo_input(kLfoSquare, kLfoLoop, kLfoNote, 0.1f, 0.0f);
  in.settings.fade = 2.0f;
  LfoState state;
  // The 0.5 s of a first step does not count towards the fade. After that the factor is elapsed /
  // 2 and stops at 1.
  EXPECT_EQ(state.advance(in, 0.5), 0.0f);
  const struct {
    double dt;
    float want;
  } steps[] = {{0.5, 0.25f}, {0.5, 0.5f}, {0.5, 0.75f}, {0.5, 1.0f}, {1.0, 1.0f}};
  for (const auto& s : steps) EXPECT_EQ(state.advance(in, s.dt), s.want) << state.elapsed;
  // A restart fades in again.
  state.restart();
  EXPECT_EQ(state.advance(in, 0.5), 0.0f);
  EXPECT_EQ(state.advance(in, 1.0), 0.5f);
}

TEST(Lfo, SmoothingFollowsFromTheSecondStep) {
  LfoInput in = lfo_input(kLfoSquare, kLfoLoop, kLfoNote, 0.25f, 1.0f);
  in.settings.smooth = 0.1f;
  LfoState state;
  // Smoothing from this leftover would pull the first value away from 1. A new start must take the
  // shape's value as it is.
  state.output = -0.75f;  // left by an earlier note
  EXPECT_EQ(state.advance(in, 0.3), 1.0f);

  // e^(-0.3 / 0.1) = 0.049787...: the step keeps about 5% of the old value.
  const double a = exp2_series(-1.4426950216293335 * 0.3 / double{0.1f});
  EXPECT_NEAR(a, 0.049787068367863944, 1e-7);
  // The second step lands at 0.55, where the square is -1, so the output goes from 1 towards -1: 1
  // - 2 x 0.9502 = -0.9004.
  const float want = static_cast<float>(1.0 + (-1.0 - 1.0) * (1.0 - a));
  EXPECT_EQ(state.advance(in, 0.3), want);
  EXPECT_NEAR(want, -0.90042587f, 1e-6f);
  // A step of no time is not smoothed, nor is any step without a time
  // constant.
  EXPECT_EQ(state.advance(in, 0.0), -1.0f);
  in.settings.smooth = 0.0f;
  EXPECT_EQ(state.advance(in, 0.5), 1.0f);

  // Every step length and time constant takes its own factor, also when
  // they change from step to step.
  const struct {
    double dt;
    float smooth;
  } steps[] = {{0.5, 0.1f}, {0.5, 0.1f}, {0.25, 0.1f}, {0.25, 0.4f}, {0.5, 0.4f}, {0.5, 0.1f}};
  // The list repeats a pair, then changes the step alone, then the time constant alone. A factor
  // kept from an earlier step and used with the wrong pair would show in the exact comparison.
  for (const auto& s : steps) {
    in.settings.smooth = s.smooth;
    const double prev = state.output;
    // Read before advance moves the position. The expected value is built with the same operations
    // in the same order, as another grouping could round differently.
    const double at = state.position + s.dt;
    const double raw = lfo_value_at(kLfoSquare, static_cast<float>(at - std::floor(at)));
    const double keep = exp2_series(-1.4426950216293335 * s.dt / double{s.smooth});
    EXPECT_EQ(state.advance(in, s.dt), static_cast<float>(prev + (raw - prev) * (1.0 - keep))) << at;
  }
}

TEST(Lfo, CyclePointsEvalWrapsFromTheLastPointToTheFirst) {
  const std::vector<CurvePoint> two = {{0.25f, 1.0f, 0.0f}, {0.75f, -1.0f, 0.0f}};
  const std::vector<CurvePoint> bent = {{0.25f, 1.0f, 0.5f}, {0.75f, -1.0f, 0.0f}};
  const std::vector<CurvePoint> steep = {{0.0f, 0.0f, -7.0f}, {0.5f, 1.0f, 0.0f}};
  const std::vector<CurvePoint> full = {{0.0f, 0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {1.0f, 1.0f, 0.0f}};
  const std::vector<CurvePoint> one = {{0.4f, 0.6f, 0.3f}};
  const std::vector<CurvePoint> none;
  const struct {
    const std::vector<CurvePoint>* points;
    float x;
    float want;
  } cases[] = {
      {&two, 0.0f, 0.0f},     {&two, 0.25f, 1.0f},    {&two, 0.5f, 0.0f},   {&two, 0.75f, -1.0f},
      {&two, 0.875f, -0.5f},  {&two, 0.125f, 0.5f},   {&two, 0.625f, -0.5f},
      // g = 1/2 raised to 2^1: a quarter of the way down.
      {&bent, 0.5f, 0.5f},
      // The curve held to -1: 1/2 raised to 1/4.
      {&steep, 0.25f, static_cast<float>(exp2_series(-0.25))},
      // No room to wrap: the wrap segment is at its end.
      {&full, 0.75f, 0.25f},  {&full, static_cast<float>(kLfoNaN), 0.5f},
      {&one, 0.9f, 0.6f},     {&none, 0.3f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(cycle_points_eval(*c.points, c.x), c.want, 2e-7f) << c.points->size() << " at " << c.x;
  }
  // A point at x = 1 leaves the wrap segment no width: it is at its end.
  EXPECT_EQ(cycle_points_eval(full, 1.0f), 0.5f);
}

TEST(Lfo, DrawnShapeReadsItsPointsMovedByLiveOffsets) {
  const LfoShape shape = lfo_test_shape();
  LfoPointBlock block;
  // Level offsets count double, because levels span -1..1, while x offsets count as they are. A
  // moved point may not pass its neighbour on the left, so 0.4 - 0.5 is held at 0.1, the x of
  // point 0.
  block.dy[0] = 1.0f;    // -0.5 + 2: held at 1
  block.dx[1] = -0.5f;   // below the point before: kept there
  block.dx[2] = 0.5f;    // past the cycle: at its last x
  block.dy[2] = -1.0f;   // 0.2 - 2: held at -1
  block.dx[0] = std::numeric_limits<float>::quiet_NaN();  // keeps its x
  block.dy[1] = std::numeric_limits<float>::quiet_NaN();  // keeps its level
  const std::vector<CurvePoint> unmoved(shape.points.begin(), shape.points.begin() + 3);
  const std::vector<CurvePoint> moved = {{0.1f, 1.0f, 0.0f}, {0.1f, 0.8f, 0.5f}, {kCycleXMax, -1.0f, -0.3f}};

  const struct {
    bool with_block;
    bool live;
    const std::vector<CurvePoint>* want;
  } cases[] = {{false, false, &unmoved}, {true, false, &unmoved}, {true, true, &moved}};
  // Offsets apply when a block is given and is live. With live off the same offsets must change
  // nothing.
  for (const auto& c : cases) {
    block.live = c.live;
    for (float p : {0.0f, 0.05f, 0.1f, 0.25f, 0.4f, 0.55f, 0.7f, 0.9f, kLfoLast}) {
      LfoInput in = lfo_input(kLfoDrawn, kLfoLoop, kLfoNote, p, 0.0f);
      in.shape = &shape;
      in.points = c.with_block ? &block : nullptr;
      LfoState state;
      // Exact: the drawn shape has to take the same path as evaluating a list of already moved
      // points.
      EXPECT_EQ(state.advance(in, 0.0), cycle_points_eval(*c.want, p)) << c.live << " at " << p;
    }
  }
  // Worked out apart from the code: of two points at one x the later one
  // starts the segment, here (0.1, 0.8) to (0.99999899, -1) with bend 0.5,
  // so 0.25 is 1/6 along it and the bend squares that.
  EXPECT_EQ(cycle_points_eval(moved, 0.1f), 0.8f);
  // 0.8 - 1.8 x 1/36 = 0.75. The unmoved shape is halfway along its straight first segment there:
  // (-0.5 + 0.8) / 2 = 0.15.
  EXPECT_NEAR(cycle_points_eval(moved, 0.25f), 0.75f, 2e-6f);
  EXPECT_NEAR(cycle_points_eval(unmoved, 0.25f), 0.15f, 1e-6f);
}

// The output of every shape in every mode and trigger, with fade, smoothing
// and a release, for three seconds: the same bits in every build.
TEST(Lfo, SameBitsInEveryBuild) {
  LfoShape shape = lfo_test_shape();
  shape.points[3] = {0.85f, -0.9f, 0.8f};
  shape.count = 4;
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::uint8_t s = 0; s <= kLfoDrawn; ++s) {
    for (std::uint8_t mode = 0; mode <= kLfoEnvelopeLoop; ++mode) {
      // Trigger, phase, rate, fade, smoothing and live points are derived from shape and mode, so
      // one pass over the pairs also mixes the settings.
      LfoInput in = lfo_input(s, mode, static_cast<std::uint8_t>((s + mode) % 3), 0.125f * mode, 1.3f + 0.7f * s);
      in.settings.fade = (s % 2) ? 0.75f : 0.0f;
      in.settings.smooth = (mode % 2) ? 0.02f : 0.0f;
      in.shape = &shape;
      LfoPointBlock block;
      block.live = (mode % 2) == 1;
      in.points = &block;
      LfoState state;
      state.rng = 0x5EED0000ull + 31u * s + mode;
      const double dt = 16.0 / 48000.0;
      for (int step = 0; step < 9000; ++step) {
        const double t = step * dt;
        in.clock_seconds = 3.0 + t;
        in.bar_seconds = in.clock_seconds - 2.0 * std::floor(in.clock_seconds / 2.0);
        block.dx[1] = static_cast<float>(0.2 * sin_turns(t));
        block.dy[2] = static_cast<float>(0.4 * sin_turns(0.3 * t));
        // Half way, after 1.5 s, so the envelope modes are hashed both while held and while
        // running to their end.
        if (step == 4500) state.release();
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(state.advance(in, dt));
        // The bytes go in lowest first by shifting, so the byte order of the machine does not
        // matter. Each one depends on those before, which makes a single changed bit in any step
        // alter the result.
        for (int b = 0; b < 4; ++b) {
          hash ^= (bits >> (8 * b)) & 0xFFu;
          hash *= 0x100000001B3ull;
        }
      }
    }
  }
  // A change to the arithmetic of a shape, the fade, the smoothing or the random draws, even one
  // of rounding, changes this number.
  EXPECT_EQ(hash, 0xD43F3FC554F29381ull);
}

void lfo_expect_same_state(const LfoState& got, const LfoState& want) {
  // Comparing bits tells -0 from +0 and lets a NaN equal the same NaN, neither of which a
  // floating-point comparison does.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.position), std::bit_cast<std::uint64_t>(want.position));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.elapsed), std::bit_cast<std::uint64_t>(want.elapsed));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.end), std::bit_cast<std::uint64_t>(want.end));
  EXPECT_EQ(got.cycle, want.cycle);
  EXPECT_EQ(got.rng, want.rng);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.current), std::bit_cast<std::uint32_t>(want.current));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.next), std::bit_cast<std::uint32_t>(want.next));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.output), std::bit_cast<std::uint32_t>(want.output));
  EXPECT_EQ(got.started, want.started);
  EXPECT_EQ(got.released, want.released);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.smooth_factor), std::bit_cast<std::uint64_t>(want.smooth_factor));
}

// Every shape in every mode and trigger, quick and slow, with fade,
// smoothing, live points, a release and a restart: the period's lanes are
// what advancing a copy sample by sample gives, and the state is the same.
TEST(Lfo, LanesEqualAdvancingACopyBitForBit) {
  LfoShape shape = lfo_test_shape();
  shape.points[3] = {0.85f, -0.9f, 0.8f};
  shape.count = 4;
  for (std::uint8_t s = 0; s <= kLfoDrawn; ++s) {
    for (std::uint8_t mode = 0; mode <= kLfoEnvelopeLoop; ++mode) {
      SCOPED_TRACE(testing::Message() << "shape " << int{s} << " mode " << int{mode});
      const bool quick = (s + mode) % 2 == 0;
      LfoInput in = lfo_input(s, mode, static_cast<std::uint8_t>((s + mode) % 3), 0.125f * mode,
                              quick ? 97.0f : 1.3f + 0.7f * s);
      in.settings.fade = (s % 2) ? 0.02f : 0.0f;
      in.settings.smooth = (mode % 2) ? 0.003f : 0.0f;
      in.shape = &shape;
      LfoPointBlock block;
      block.live = (mode % 2) == 1;
      in.points = &block;
      LfoState want;
      want.rng = 0x5EED0000ull + 31u * s + mode;
      LfoState got = want;
      // The quick runs move 97 / 8000 = 0.012 cycle per sample, about a fifth of a cycle per
      // period, so cycle ends fall inside periods and not just between them.
      const double rate = quick ? 8000.0 : 48000.0;
      const double step = 1.0 / rate;
      const double dt = 16.0 * step;
      for (int period = 0; period < 600; ++period) {
        const double t = period * dt;
        in.clock_seconds = 3.0 + t;
        in.bar_seconds = in.clock_seconds - 0.5 * std::floor(in.clock_seconds / 0.5);
        block.dx[1] = static_cast<float>(0.2 * sin_turns(7.0 * t));
        block.dy[2] = static_cast<float>(0.4 * sin_turns(3.0 * t));
        if (period == 250) {
          want.release();
          got.release();
        }
        if (period == 400) {
          want.restart();
          got.restart();
        }

        ControlLanes expected;
        // Lane 0 is the one step that moves the real state, by a whole period. The other 15 lanes
        // come from a copy stepped by single samples, so the state must not keep that movement.
        expected[0] = want.advance(in, dt);
        LfoState copy = want;
        LfoInput shifted = in;
        for (std::size_t i = 1; i < kControlPeriod; ++i) {
          // The offset is i x step, not a running sum, since repeated addition would round
          // differently. The bar time is not wrapped inside the period, and the live points stay
          // the same over all lanes.
          shifted.bar_seconds = in.bar_seconds + static_cast<double>(i) * step;
          shifted.clock_seconds = in.clock_seconds + static_cast<double>(i) * step;
          expected[i] = copy.advance(shifted, step);
        }
        ControlLanes lanes;
        // A lane that advance_lanes failed to write would stay NaN and be caught.
        lanes.fill(std::numeric_limits<float>::quiet_NaN());
        got.advance_lanes(in, dt, step, lanes);
        for (std::size_t i = 0; i < kControlPeriod; ++i) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes[i]), std::bit_cast<std::uint32_t>(expected[i]))
              << "period " << period << " lane " << i << ": " << lanes[i] << " want " << expected[i];
        }
        lfo_expect_same_state(got, want);
        // The state check does not stop the test by itself. Returning here keeps one wrong state
        // from being reported again in the periods that follow.
        if (HasFailure()) return;
      }
    }
  }
}

// A start phase or rate that is not finite, or far out, gives the same
// lanes as advancing a copy.
TEST(Lfo, LanesOfABrokenPhaseEqualAdvancingACopy) {
  for (const float phase : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 5e15f,
                            -0.75f}) {
    for (const float rate : {0.0f, 3.0f, std::numeric_limits<float>::infinity()}) {
      LfoInput in = lfo_input(kLfoSine, kLfoLoop, kLfoNote, phase, rate);
      LfoState want;
      LfoState got;
      for (int period = 0; period < 4; ++period) {
        ControlLanes expected;
        expected[0] = want.advance(in, 16.0 / 48000.0);
        LfoState copy = want;
        // The input is not shifted by sample here, because the Note trigger does not read the
        // clock or the bar.
        for (std::size_t i = 1; i < kControlPeriod; ++i) expected[i] = copy.advance(in, 1.0 / 48000.0);
        ControlLanes lanes;
        got.advance_lanes(in, 16.0 / 48000.0, 1.0 / 48000.0, lanes);
        for (std::size_t i = 0; i < kControlPeriod; ++i) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes[i]), std::bit_cast<std::uint32_t>(expected[i]))
              << phase << " " << rate << " lane " << i;
        }
      }
    }
  }
}

TEST(Lfo, AdvanceAllocatesNothing) {
  const LfoShape shape = lfo_test_shape();
  LfoPointBlock block;
  block.live = true;
  block.dx[1] = 0.1f;
  float sum = 0.0f;
  // Started once the shape and point block are filled; the states and lanes made in the loop are
  // counted as well.
  engine::test::CountedHeapCalls heap;
  for (std::uint8_t s = 0; s <= kLfoDrawn; ++s) {
    LfoInput in = lfo_input(s, kLfoLoop, kLfoFree, 0.0f, 3.0f);
    in.shape = &shape;
    in.points = &block;
    in.settings.smooth = 0.01f;
    LfoState state;
    state.rng = s;
    // The sum gives the results a use and lets the last check confirm that no NaN or infinity came
    // out along the way.
    for (int i = 0; i < 10000; ++i) sum += state.advance(in, 16.0 / 48000.0);
    ControlLanes lanes;
    for (int i = 0; i < 1000; ++i) {
      state.advance_lanes(in, 16.0 / 48000.0, 1.0 / 48000.0, lanes);
      sum += lanes[15];
    }
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace pellam
