#include "engine/src/fx/line_trio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/fx/console_signal.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

LineTrio configured_trio(double stage_rate, double pressure = 0.0) {
  LineTrio trio = line_trio_new(stage_rate);
  line_trio_configure(trio, pressure);
  return trio;
}

// Group delay in samples of the all-pass (a + z^-1) / (1 + a z^-1) at f Hz,
// worked out from a rather than from the tank's constants.
double allpass_group_delay(double a, double f, double rate) {
  const double w = 2.0 * std::acos(-1.0) * f / rate;
  return (1.0 - a * a) / (1.0 + 2.0 * a * std::cos(w) + a * a);
}

// The one-way time a spring of the given length takes, in seconds.
double one_way_seconds(double length_mm) { return length_mm / 180.0 * 0.033 / 0.6791236066388202; }

constexpr double kSpringLengths[] = {300.0, 321.6, 282.0};

bool states_finite(const LineTrio& trio) {
  if (!std::isfinite(trio.s1) || !std::isfinite(trio.s2) || !std::isfinite(trio.s3)) return false;
  for (const SpringLine& spring : trio.springs) {
    for (const float s : spring.segment_samples)
      if (!std::isfinite(s)) return false;
    for (const double s : spring.allpass_states)
      if (!std::isfinite(s)) return false;
    for (std::size_t j = 0; j < kSpringSegments; ++j) {
      if (!std::isfinite(spring.lowpass_states[j]) || !std::isfinite(spring.current_gains[j]) ||
          !std::isfinite(spring.target_gains[j]))
        return false;
    }
    if (!std::isfinite(spring.feedback)) return false;
  }
  return true;
}

TEST(LineTrio, RateIsHeldToTheTankRange) {
  struct Case {
    double stage_rate;
    double tank_rate;
    std::uint64_t stride;
  };
  const Case cases[] = {
      {1000.0, 8000.0, 256},    {4000.0, 8000.0, 256},        {7999.0, 8000.0, 256},
      {48000.0, 48000.0, 1024}, {1e6, 768000.0, 16384},       {kInf, 768000.0, 16384},
      {kNaN, 8000.0, 256},      {-48000.0, 8000.0, 256},
  };
  for (const Case& c : cases) {
    const LineTrio trio = line_trio_new(c.stage_rate);
    EXPECT_EQ(trio.rate, c.tank_rate) << c.stage_rate;
    EXPECT_EQ(trio.last_amount, -1.0) << c.stage_rate;
    for (const SpringLine& spring : trio.springs) EXPECT_EQ(spring.stride, c.stride) << c.stage_rate;
  }
}

// Eight segments of delay plus their all-passes take the spring's one-way
// time at 1 kHz, at every rate the tank runs at, without reaching the clamps.
TEST(LineTrio, SpringTimingFollowsTheLengths) {
  for (const double rate : {8000.0, 44100.0, 48000.0, 768000.0}) {
    const LineTrio trio = configured_trio(rate);
    for (std::size_t i = 0; i < kLineTrioSprings; ++i) {
      const SpringLine& spring = trio.springs[i];
      const double a = spring.allpass_coefficient;
      EXPECT_EQ(a, -0.6825038059250564);
      EXPECT_EQ(spring.sections, 9u) << rate << " spring " << i;
      const double samples =
          8.0 * (spring.segment_delay + 9.0 * allpass_group_delay(a, 1000.0, rate));
      EXPECT_NEAR(samples / rate, one_way_seconds(kSpringLengths[i]), 1e-9) << rate << " spring " << i;
      EXPECT_GT(spring.segment_delay, 24.0);
      EXPECT_LT(spring.segment_delay, static_cast<double>(spring.stride) - 8.0);
      EXPECT_EQ(spring.output_gain, 1.6);  // every spring's round trip loses enough to reach the cap
      EXPECT_DOUBLE_EQ(spring.lowpass_coefficient,
                       1.0 - std::exp(-2.0 * std::acos(-1.0) * std::min(0.45 * rate, 8662.5) / rate));
    }
  }
  const LineTrio at48 = configured_trio(48000.0);
  EXPECT_NEAR(at48.springs[0].segment_delay, 443.2, 0.1);
  EXPECT_EQ(at48.springs[0].stride, 1024u);
}

// With the damper off every segment keeps the same share, which makes a
// round trip lose 60 dB in 2.99 s; pressing it takes most from the segments
// beside 0.78 of the length.
TEST(LineTrio, DamperTakesGainAroundItsPlace) {
  const LineTrio open = configured_trio(48000.0, 0.0);
  const LineTrio pressed = configured_trio(48000.0, 1.0);
  const LineTrio beyond = configured_trio(48000.0, 5.0);  // held to full pressure
  struct Loss {
    std::size_t segment;
    double share;
    double tolerance;
  };
  const Loss losses[] = {
      {0, 0.0, 1e-12},  {3, 0.0, 1e-9},    {4, 4.5e-5, 2e-5},  {5, 0.122, 0.002},
      {6, 0.564, 0.002}, {7, 0.0044, 5e-4}, {8, 0.0044, 5e-4}, {9, 0.564, 0.002},
      {10, 0.122, 0.002}, {11, 4.5e-5, 2e-5}, {12, 0.0, 1e-9}, {15, 0.0, 1e-12},
  };
  for (std::size_t i = 0; i < kLineTrioSprings; ++i) {
    const double share = open.springs[i].current_gains[0];
    const double round_trip_seconds = 2.0 * one_way_seconds(kSpringLengths[i]);
    EXPECT_NEAR(std::pow(std::pow(share, 16.0), 2.99 / round_trip_seconds), 1e-3, 1e-9);
    for (std::size_t j = 0; j < kSpringSegments; ++j) {
      EXPECT_EQ(open.springs[i].current_gains[j], share) << j;
      EXPECT_EQ(open.springs[i].target_gains[j], share) << j;
    }
    EXPECT_EQ(beyond.springs[i].target_gains, pressed.springs[i].target_gains);
    for (const Loss& loss : losses) {
      const double kept = pressed.springs[i].current_gains[loss.segment] / share;
      EXPECT_NEAR(1.0 - kept, loss.share, loss.tolerance) << "spring " << i << " segment " << loss.segment;
    }
  }
}

TEST(LineTrio, LaterPressuresGlideTheGains) {
  LineTrio trio = configured_trio(48000.0, 0.0);
  const SpringShaping shaping = spring_shaping_new(trio.rate);
  const auto before = trio.springs[0].current_gains;
  const double delay = trio.springs[0].segment_delay;
  line_trio_configure(trio, 1.0);
  EXPECT_EQ(trio.last_amount, 1.0);
  EXPECT_EQ(trio.springs[0].current_gains, before);
  EXPECT_EQ(trio.springs[0].segment_delay, delay);
  const double target = trio.springs[0].target_gains[6];
  EXPECT_LT(target, before[6] * 0.5);

  double hl = 0.0, hr = 0.0;
  line_trio_process(trio, 1.0, 0.0, 0.0, 2.0, shaping, hl, hr);
  EXPECT_DOUBLE_EQ(trio.springs[0].current_gains[6], before[6] + (target - before[6]) * 0.01);
  for (int n = 0; n < 2000; ++n) line_trio_process(trio, 1.0, 0.0, 0.0, 2.0, shaping, hl, hr);
  EXPECT_NEAR(trio.springs[0].current_gains[6], target, 1e-8);
}

TEST(LineTrio, ReconfiguresOnlyBeyondTheThreshold) {
  struct Case {
    double pressure;
    bool reconfigures;
  };
  const Case cases[] = {{1e-9, false}, {0.9e-9, false}, {-0.5, false}, {1.5e-9, true}, {0.5, true}};
  for (const Case& c : cases) {
    LineTrio trio = configured_trio(48000.0, 0.0);
    const SpringShaping shaping = spring_shaping_new(trio.rate);
    double hl = 0.0, hr = 0.0;
    line_trio_process(trio, c.pressure, 0.0, 0.0, 2.0, shaping, hl, hr);
    EXPECT_EQ(trio.last_amount, c.reconfigures ? c.pressure : 0.0) << c.pressure;
  }
}

// A setting that is not a number must not reach the springs: their lines
// would ring NaN for good. The tank keeps what it had and answers the next
// good setting.
TEST(LineTrio, NonFiniteSettingsLeaveTheSpringsWhole) {
  for (const double bad : {kNaN, kInf, -kInf}) {
    LineTrio trio = configured_trio(48000.0, 0.25);
    const SpringShaping shaping = spring_shaping_new(trio.rate);
    const auto targets = trio.springs[1].target_gains;
    line_trio_configure(trio, bad);
    EXPECT_EQ(trio.last_amount, 0.25);
    EXPECT_EQ(trio.springs[1].target_gains, targets);

    ConsoleNoise noise;
    double hl = 0.0, hr = 0.0;
    for (int n = 0; n < 4800; ++n) {
      const double x = noise.uniform();
      const auto [l, r] = line_trio_process(trio, bad, x, x, bad, shaping, hl, hr);
      ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << bad << " at " << n;
    }
    EXPECT_EQ(trio.last_amount, 0.25);
    EXPECT_TRUE(states_finite(trio)) << bad;
    EXPECT_TRUE(std::isfinite(hl) && std::isfinite(hr));

    double energy = 0.0;
    for (int n = 0; n < 9600; ++n) {
      const double x = noise.uniform();
      const auto [l, r] = line_trio_process(trio, 0.5, x, x, 2.0, shaping, hl, hr);
      ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << bad;
      energy += l * l + r * r;
    }
    EXPECT_EQ(trio.last_amount, 0.5);
    EXPECT_GT(energy, 1.0) << bad;
  }
}

// Below the tank's lowest rate it runs with the 8 kHz timings; it must still
// ring and stay finite however hard it is driven, through pressure changes.
TEST(LineTrio, LowStageRatesGiveFiniteOutput) {
  for (const double stage_rate : {1000.0, 4000.0}) {
    LineTrio trio = configured_trio(stage_rate);
    const SpringShaping shaping = spring_shaping_new(trio.rate);
    ConsoleNoise noise;
    double hl = 0.0, hr = 0.0, energy = 0.0, peak = 0.0;
    const int samples = static_cast<int>(stage_rate) * 4;
    for (int n = 0; n < samples; ++n) {
      const double x = n < samples / 2 ? noise.uniform() : 0.0;
      const double pressure = (n / 1000) % 2 == 0 ? 0.0 : 1.0;
      const auto [l, r] = line_trio_process(trio, pressure, x, -0.5 * x, 15.848931924611133, shaping, hl, hr);
      ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << stage_rate << " at " << n;
      energy += l * l + r * r;
      peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    EXPECT_GT(energy, 1.0) << stage_rate;
    EXPECT_LT(peak, 10.0) << stage_rate;
  }
}

// A burst, then silence: the tail rings on, and pressing the damper ends it
// sooner.
TEST(LineTrio, DamperShortensTheTail) {
  auto tail_energy = [](double pressure, double from_seconds, double to_seconds) {
    LineTrio trio = configured_trio(48000.0, pressure);
    const SpringShaping shaping = spring_shaping_new(trio.rate);
    ConsoleNoise noise;
    double hl = 0.0, hr = 0.0, energy = 0.0;
    const int from = static_cast<int>(from_seconds * 48000.0);
    const int to = static_cast<int>(to_seconds * 48000.0);
    for (int n = 0; n < to; ++n) {
      const double x = n < 480 ? noise.uniform() : 0.0;
      const auto [l, r] = line_trio_process(trio, pressure, x, x, 2.0, shaping, hl, hr);
      if (n >= from) energy += l * l + r * r;
    }
    return energy;
  };
  const double open_early = tail_energy(0.0, 0.2, 0.4);
  const double open_late = tail_energy(0.0, 3.0, 3.2);
  const double pressed_early = tail_energy(1.0, 0.2, 0.4);
  EXPECT_GT(open_early, 1e-3);
  EXPECT_LT(open_late, open_early * 1e-6);  // more than 60 dB down after ~3 s
  EXPECT_LT(pressed_early, open_early * 0.5);
}

// The shaping keeps DC out: a constant send only strikes the springs once,
// and its ring then dies away like any other tail.
TEST(LineTrio, ShapingHighPassesTheSend) {
  LineTrio trio = configured_trio(48000.0);
  const SpringShaping shaping = spring_shaping_new(trio.rate);
  EXPECT_DOUBLE_EQ(shaping.c90, 1.0 - std::exp(-2.0 * std::acos(-1.0) * 90.0 / 48000.0));
  double hl = 0.0, hr = 0.0, late = 0.0;
  for (int n = 0; n < 48000 * 6; ++n) {
    const auto [l, r] = line_trio_process(trio, 0.0, 0.5, 0.5, 4.0, shaping, hl, hr);
    if (n >= 48000 * 5) late = std::max({late, std::fabs(l), std::fabs(r)});
  }
  EXPECT_LT(late, 1e-4);
  EXPECT_LT(std::fabs(trio.s2 - trio.s3), 1e-12);
}

TEST(LineTrio, ProcessAllocatesNothingThroughPressureChanges) {
  LineTrio trio = configured_trio(48000.0);
  const SpringShaping shaping = spring_shaping_new(trio.rate);
  ConsoleNoise noise;
  double hl = 0.0, hr = 0.0, sum = 0.0;
  test::CountedHeapCalls heap;
  for (int n = 0; n < 4800; ++n) {
    const double x = noise.uniform();
    const auto [l, r] = line_trio_process(trio, n < 2400 ? 0.0 : 0.7, x, x, 2.0, shaping, hl, hr);
    sum += l + r;
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_EQ(trio.last_amount, 0.7);
  EXPECT_TRUE(std::isfinite(sum));
}

// A bare line (no dispersion, no damping, unit gains): an impulse reaches
// the middle tap after eight segments of 24 samples plus two one-sample
// all-passes, the end after sixteen, and comes back inverted a sample later.
TEST(SpringLineStep, ImpulseTravelsOutAndBackInverted) {
  SpringLine line = line_trio_line_new(8000.0);
  line.segment_delay = 24.0;
  line.allpass_coefficient = 0.0;
  line.sections = 2;
  line.lowpass_coefficient = 1.0;
  line.current_gains.fill(1.0);
  line.target_gains.fill(1.0);
  std::vector<double> taps;
  for (int n = 0; n < 700; ++n) taps.push_back(spring_line_step(line, n == 0 ? 1.0 : 0.0));
  for (int n = 0; n < 700; ++n) {
    const double expected = n == 208 ? 1.0 : n == 625 ? -1.0 : 0.0;
    ASSERT_EQ(taps[n], expected) << n;
  }
  EXPECT_EQ(line.write_position, 700u % line.stride);

  SpringLine bare;  // never built: no storage to step through
  EXPECT_EQ(spring_line_step(bare, 1.0), 0.0);

  SpringLine lost = line_trio_line_new(8000.0);  // a delay no configure would set
  lost.segment_delay = std::numeric_limits<double>::quiet_NaN();
  for (int n = 0; n < 300; ++n) ASSERT_TRUE(std::isfinite(spring_line_step(lost, 1.0))) << n;
}

// A fractional delay splits a sample between its two neighbours, and levels
// below 1e-18 are flushed rather than left to decay through subnormals.
TEST(SpringLineStep, FractionalReadsAndFlushedLevels) {
  SpringLine line = line_trio_line_new(8000.0);
  line.segment_delay = 24.25;
  line.allpass_coefficient = 0.0;
  line.sections = 2;
  line.lowpass_coefficient = 1.0;
  line.current_gains.fill(1.0);
  line.target_gains.fill(1.0);
  double first = 0.0;
  for (int n = 0; n < 30; ++n) {
    spring_line_step(line, n == 0 ? 1.0 : 0.0);
    if (n == 26) first = line.lowpass_states[0];
  }
  EXPECT_DOUBLE_EQ(first, 0.75);
  EXPECT_DOUBLE_EQ(line.lowpass_states[0], 0.0);  // 0.25 passed at sample 27, then nothing

  SpringLine quiet = line_trio_line_new(8000.0);
  quiet.segment_delay = 24.0;
  spring_line_step(quiet, 1e-19);
  EXPECT_EQ(quiet.segment_samples[0], 0.0f);
}

// The tank as it runs (its all-pass chains in floats) against the same tank
// in doubles, at the rates a host gives and the lowest the tank takes: two
// seconds of loud noise at full drive with the damper moved halfway, then a
// second and a half of the tail alone. The difference's RMS, both sides,
// stays below -110 dB of full scale on an output loud enough for the bound
// to mean something.
TEST(LineTrio, FloatChainsStayWithinTheBoundOfTheDoubleTank) {
  for (const double rate : {8000.0, 48000.0, 96000.0}) {
    LineTrio fast = configured_trio(rate);
    set_exact_formulas(true);
    LineTrio exact = configured_trio(rate);
    set_exact_formulas(false);
    const SpringShaping shaping = spring_shaping_new(rate);
    double fast_left = 0.0, fast_right = 0.0, exact_left = 0.0, exact_right = 0.0;
    std::uint32_t noise = 0x13579bdu;
    double difference = 0.0;
    double power = 0.0;
    const int samples = static_cast<int>(3.5 * rate);
    for (int n = 0; n < samples; ++n) {
      noise = noise * 1664525u + 1013904223u;
      const double x = n < 2 * static_cast<int>(rate) ? static_cast<double>(noise >> 8) * 0x1p-23 - 1.0 : 0.0;
      const double pressure = n < static_cast<int>(rate) ? 0.0 : 0.6;
      const auto [fl, fr] = line_trio_process(fast, pressure, x, -0.5 * x, 4.0, shaping, fast_left, fast_right);
      const auto [el, er] = line_trio_process(exact, pressure, x, -0.5 * x, 4.0, shaping, exact_left, exact_right);
      difference += (fl - el) * (fl - el) + (fr - er) * (fr - er);
      power += el * el + er * er;
    }
    const double difference_db = 10.0 * std::log10(difference / (2.0 * samples) + 1e-300);
    const double level_db = 10.0 * std::log10(power / (2.0 * samples));
    RecordProperty("difference_dbfs_" + std::to_string(static_cast<int>(rate)), std::to_string(difference_db));
    EXPECT_LT(difference_db, -110.0) << rate;
    EXPECT_GT(level_db, -30.0) << rate;
    // The same render would mean the switch chose nothing.
    EXPECT_GT(difference, 0.0) << rate;
  }
}

}  // namespace
}  // namespace engine
