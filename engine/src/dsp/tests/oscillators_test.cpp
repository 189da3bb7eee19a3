#include "engine/src/dsp/oscillators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

struct NaiveCase {
  std::uint64_t wave;
  double phase;
  double expected;
};

TEST(PolyblepWave, WithoutAStepGivesTheNaiveWave) {
  const NaiveCase cases[] = {
      {0, 0.0, -1.0},  {0, 0.25, 0.0},        {0, 0.5, 1.0},   // triangle
      {1, 0.0, -1.0},  {1, 0.25, 0.0},        {1, 0.5, 1.0},   // ramp-triangle rises...
      {1, 0.75, 1.0 / 3.0},                                    // ...and falls to -1/3
      {2, 0.25, 0.5},  {2, 0.75, -0.5},                        // falling saw
      {3, 0.25, -0.5}, {3, 0.75, 0.5},                         // rising saw
      {4, 0.25, 1.0},  {4, 0.5, -1.0},                         // square: 0.5 is low
      {5, 0.1, 1.0},   {5, 0.15, -1.0},       {5, 0.5, -1.0},  // 15 % pulse
      {7, 0.1, 1.0},   {7, 0.2, -1.0},                         // every code above 5 too
      {1000, 0.149, 1.0},
  };
  for (const auto& c : cases) {
    for (const double dt : {0.0, -0.01}) {
      EXPECT_NEAR(polyblep_wave(c.wave, c.phase, dt), c.expected, 1e-15)
          << "wave " << c.wave << " phase " << c.phase << " dt " << dt;
    }
  }
  EXPECT_NEAR(polyblep_wave(1, std::nextafter(1.0, 0.0), 0.0), -1.0 / 3.0, 1e-12);
}

TEST(PolyblepWave, PhasesAreReducedIntoOneCycle) {
  for (std::uint64_t wave = 0; wave <= 6; ++wave) {
    for (const double dt : {0.0, 0.01, 0.3}) {
      EXPECT_EQ(polyblep_wave(wave, 1.25, dt), polyblep_wave(wave, 0.25, dt)) << wave;
      EXPECT_EQ(polyblep_wave(wave, 3.25, dt), polyblep_wave(wave, 0.25, dt)) << wave;
      EXPECT_EQ(polyblep_wave(wave, -0.25, dt), polyblep_wave(wave, 0.75, dt)) << wave;
      EXPECT_EQ(polyblep_wave_pw(wave, -1.75, dt, 0.3), polyblep_wave_pw(wave, 0.25, dt, 0.3)) << wave;
    }
  }
  // A negative phase too small to survive the lift into the cycle is the
  // wrap itself, not a phase of 1.
  EXPECT_EQ(wrap_phase(-1e-20), 0.0);
  EXPECT_EQ(wrap_phase(0.0), 0.0);
}

TEST(PolyblepWave, EdgesAreSmoothedOverOneStep) {
  const double dt = 0.01;
  // The correction is half the edge at the edge itself...
  EXPECT_NEAR(polyblep_wave(3, 0.0, dt), 0.0, 1e-15);
  EXPECT_NEAR(polyblep_wave(2, 0.0, dt), 0.0, 1e-15);
  EXPECT_NEAR(polyblep_wave(4, 0.0, dt), 0.0, 1e-15);
  EXPECT_NEAR(polyblep_wave(4, 0.5, dt), 0.0, 1e-15);
  EXPECT_NEAR(polyblep_wave(5, 0.15, dt), 0.0, 1e-15);
  EXPECT_NEAR(polyblep_wave_pw(2, 0.15, dt, 0.15), 0.0, 1e-15);
  EXPECT_NEAR(polyblep_wave_pw(2, 0.3, dt, 0.3), 0.0, 1e-15);
  // ...a quarter of it half a step before, and gone a step away.
  EXPECT_NEAR(polyblep_wave(3, 0.995, dt), 0.99 - 0.25, 1e-12);
  EXPECT_NEAR(polyblep_wave(3, 0.005, dt), -0.99 + 0.25, 1e-12);
  EXPECT_EQ(polyblep_wave(3, 0.5, dt), 0.0);
  EXPECT_EQ(polyblep_wave(3, 0.02, dt), 2.0 * 0.02 - 1.0);

  for (const double p : {0.0, 0.003, 0.5, 0.996}) {
    // The triangle has no edge to smooth; the ramp-triangle's drop is a
    // third of the saw's.
    EXPECT_EQ(polyblep_wave(0, p, dt), polyblep_wave(0, p, 0.0));
    EXPECT_EQ(polyblep_wave_pw(0, p, dt, 0.5), polyblep_wave_pw(0, p, 0.0, 0.5));
    const double saw_fix = polyblep_wave(3, p, dt) - polyblep_wave(3, p, 0.0);
    const double ramp_fix = polyblep_wave(1, p, dt) - polyblep_wave(1, p, 0.0);
    EXPECT_NEAR(ramp_fix, saw_fix / 3.0, 1e-15) << p;
  }
}

TEST(PolyblepWavePw, CodesAndWidths) {
  EXPECT_EQ(polyblep_wave_pw(1, 0.25, 0.0, 0.5), -0.5);
  EXPECT_EQ(polyblep_wave_pw(0, 0.0, 0.0, 0.5), -1.0);
  // Code 3 and above are the square whatever the width.
  for (const double p : {0.02, 0.2, 0.5, 0.7, 0.99}) {
    EXPECT_EQ(polyblep_wave_pw(9, p, 0.01, 0.1), polyblep_wave_pw(3, p, 0.01, 0.5));
    EXPECT_EQ(polyblep_wave_pw(3, p, 0.01, 0.9), polyblep_wave(4, p, 0.01));
  }
  // Widths beyond 0.05..0.95 are held.
  for (const double p : {0.0, 0.03, 0.049, 0.06, 0.5, 0.94, 0.951, 0.99}) {
    EXPECT_EQ(polyblep_wave_pw(2, p, 0.01, 0.0), polyblep_wave_pw(2, p, 0.01, 0.05)) << p;
    EXPECT_EQ(polyblep_wave_pw(2, p, 0.01, -3.0), polyblep_wave_pw(2, p, 0.01, 0.05)) << p;
    EXPECT_EQ(polyblep_wave_pw(2, p, 0.01, 1.0), polyblep_wave_pw(2, p, 0.01, 0.95)) << p;
  }
  EXPECT_EQ(polyblep_wave_pw(2, 0.3, 0.0, 0.4), 1.0);
  EXPECT_EQ(polyblep_wave_pw(2, 0.4, 0.0, 0.4), -1.0);
}

TEST(PolyblepWaveOf, ModesSelectTheSound) {
  const double dt = 0.013;
  const double w = 0.3;
  for (const double p : {0.0, 0.004, 0.2, 0.3, 0.65, 0.995}) {
    const double saw = polyblep_wave_pw(1, p, dt, w);
    const double pulse = polyblep_wave_pw(2, p, dt, w);
    EXPECT_EQ(polyblep_wave_of({.wave = 2, .mode = 2, .pulse_on = false}, p, dt, w), pulse);
    EXPECT_EQ(polyblep_wave_of({.wave = 0, .mode = 2, .pulse_on = true}, p, dt, w),
              polyblep_wave_pw(0, p, dt, w));
    EXPECT_EQ(polyblep_wave_of({.wave = 0, .mode = 1, .pulse_on = false}, p, dt, w), saw);
    EXPECT_EQ(polyblep_wave_of({.wave = 0, .mode = 1, .pulse_on = true}, p, dt, w), (saw + pulse) * 0.7);
    EXPECT_EQ(polyblep_wave_of({.wave = 0, .mode = 0, .pulse_on = true}, p, dt, w), pulse);
    EXPECT_EQ(polyblep_wave_of({.wave = 0, .mode = 0, .pulse_on = false}, p, dt, w), 0.0);
    // Modes above 2 follow their parity.
    EXPECT_EQ(polyblep_wave_of({.wave = 0, .mode = 7, .pulse_on = true}, p, dt, w), (saw + pulse) * 0.7);
    EXPECT_EQ(polyblep_wave_of({.wave = 0, .mode = 4, .pulse_on = true}, p, dt, w), pulse);
  }
  // Saw and pulse together are not scaled back into [-1, 1].
  EXPECT_NEAR(polyblep_wave_of({.wave = 0, .mode = 1, .pulse_on = true}, 0.25, 0.0, 0.5), 0.35, 1e-15);
  EXPECT_NEAR(polyblep_wave_of({.wave = 0, .mode = 1, .pulse_on = true}, 0.94, 0.0, 0.995), 1.316, 1e-12);
  // The width is held in the switched modes too.
  EXPECT_EQ(polyblep_wave_of({.wave = 0, .mode = 0, .pulse_on = true}, 0.97, 0.0, 1.0), -1.0);
}

TEST(SupersawTick, WithoutDetuneTheSawsMoveTogether) {
  struct Case {
    double mix;
    double norm;
  };
  for (const Case c : {Case{0.0, 0.8058229640253802}, Case{1.0, 0.44011884813566154}}) {
    SupersawPhases phases{};
    phases.fill(0.3);
    const double f = 441.0;
    const double rate = 44100.0;
    const double centre = 1.0 - 0.45 * c.mix;
    const double side = 0.6 * c.mix + 0.3;
    for (int i = 0; i < 150; ++i) {
      const double before = phases[0];
      const SupersawSample s = supersaw_tick(phases, f, 0.0, c.mix, 0.0, rate);
      for (const double ph : phases) EXPECT_EQ(ph, phases[0]);
      const double saw = polyblep_wave(3, before, f / rate);
      EXPECT_NEAR(s.left, c.norm * (centre + 6.0 * side) * saw, 1e-12) << i;
      EXPECT_EQ(s.left, s.right);
    }
    EXPECT_NEAR(phases[0], std::fmod(0.3 + 150 * 0.01, 1.0), 1e-12);
  }
}

TEST(SupersawTick, DetuneSpreadsTheSawsAndSpreadPansThem) {
  const double rate = 48000.0;
  const double f = 1000.0;
  SupersawPhases phases{};
  (void)supersaw_tick(phases, f, 1.0, 0.5, 0.0, rate);
  // The outer saws sit 45 cents either side of the centre.
  EXPECT_NEAR(phases[0], f / rate * std::pow(2.0, -45.0 / 1200.0), 1e-15);
  EXPECT_NEAR(phases[3], f / rate, 1e-15);
  EXPECT_NEAR(phases[6], f / rate * std::pow(2.0, 45.0 / 1200.0), 1e-15);
  EXPECT_NEAR(phases[5], f / rate * std::pow(2.0, 0.62 * 45.0 / 1200.0), 1e-15);

  // With full spread the lowest saw is hard left and the highest hard
  // right: sounding one saw at a time shows where each one sits.
  SupersawPhases one{};
  one.fill(0.5);  // a saw at phase 0.5 is silent
  one[0] = 0.25;
  SupersawSample s = supersaw_tick(one, 0.0, 0.0, 1.0, 1.0, rate);
  EXPECT_LT(s.left, -0.1);
  EXPECT_EQ(s.right, 0.0);
  one.fill(0.5);
  one[6] = 0.25;
  s = supersaw_tick(one, 0.0, 0.0, 1.0, 1.0, rate);
  EXPECT_EQ(s.left, 0.0);
  EXPECT_LT(s.right, -0.1);
}

TEST(SupersawTick, StepsAreHeldToHalfACycleAndABadPitchHoldsThePhases) {
  SupersawPhases phases{};
  phases.fill(0.1);
  (void)supersaw_tick(phases, 40000.0, 0.0, 0.5, 0.5, 44100.0);
  for (const double ph : phases) EXPECT_DOUBLE_EQ(ph, 0.6);
  for (const double f : {std::numeric_limits<double>::quiet_NaN(), -200.0}) {
    phases.fill(0.1);
    const SupersawSample s = supersaw_tick(phases, f, 0.3, 0.5, 0.5, 44100.0);
    for (const double ph : phases) EXPECT_EQ(ph, 0.1);
    EXPECT_TRUE(std::isfinite(s.left) && std::isfinite(s.right));
  }
  // A rate the host never gave plays at 44,100.
  SupersawPhases a{};
  SupersawPhases b{};
  (void)supersaw_tick(a, 441.0, 0.2, 0.5, 0.5, 0.0);
  (void)supersaw_tick(b, 441.0, 0.2, 0.5, 0.5, 44100.0);
  EXPECT_EQ(a, b);
}

TEST(Oscillators, NoSampleAllocates) {
  SupersawPhases phases{};
  double sink = 0.0;
  const test::CountedHeapCalls heap;
  for (int i = 0; i < 256; ++i) {
    const double p = i * 0.013;
    sink += polyblep_wave(static_cast<std::uint64_t>(i % 7), p, 0.01);
    sink += polyblep_wave_pw(static_cast<std::uint64_t>(i % 4), p, 0.01, 0.3);
    sink += polyblep_wave_of({.wave = 2, .mode = static_cast<std::uint8_t>(i % 3), .pulse_on = true}, p,
                             0.01, 0.3);
    const SupersawSample s = supersaw_tick(phases, 220.0, 0.5, 0.5, 0.5, 48000.0);
    sink += s.left + s.right;
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace engine
