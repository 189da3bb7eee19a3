#include "engine/src/fx/diode_clipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/src/dsp/exact_formulas.h"

namespace engine {
namespace {

TEST(ColorChannels, DiodeFiguresPerDescription) {
  const std::vector<ExtraClipper> clippers{{0, 0.0f, 220000.0f, 1e-10f, 2, 0},
                                           {4, 0.9f, 10000.0f, 1e-9f, 1, 1},
                                           {3, 5.0f, 1.0f, 0.0f, 1, 3}};
  const std::vector<ClipperStage> stages = color_channels(clippers, 48000.0);
  ASSERT_EQ(stages.size(), 3u);
  const DiodeClipper& a = stages[0].clipper;
  EXPECT_EQ(a.is_forward, 0.001 / (std::exp(0.6000000238418579 / 0.0465336) - 1.0));
  EXPECT_EQ(a.v_forward, 2.0 * 0.0465336);
  // A string of no diodes never conducts.
  EXPECT_EQ(a.is_reverse, 0.0);
  EXPECT_EQ(a.v_reverse, 0.0465336);
  EXPECT_EQ(a.ohms, 220000.0);
  EXPECT_EQ(a.conductance, 48000.0 * 4.0 * static_cast<double>(1e-10f));
  EXPECT_EQ(a.node, 0.0);
  EXPECT_EQ(stages[1].clipper.is_forward, 0.001 / (std::exp(static_cast<double>(0.9f) / 0.0465336) - 1.0));
  // Kind 3 takes its own voltage, not the record's.
  EXPECT_EQ(stages[2].clipper.is_forward, 0.001 / (std::exp(1.7000000476837158 / 0.0465336) - 1.0));
  EXPECT_EQ(stages[2].clipper.v_reverse, 3.0 * 0.0465336);
  for (const ClipperStage& s : stages) EXPECT_EQ(s.oversampler.factor, 4u);
  EXPECT_EQ(diode_forward_voltage(1, 0.0f), 0.30000001192092896);
  EXPECT_EQ(diode_forward_voltage(2, 0.0f), 0.25);
}

// With no diodes on either side the clipper is the backward-Euler RC
// low-pass of its resistor and capacitor.
TEST(DiodeClipper, NoDiodesIsAnRcLowPass) {
  const std::vector<ExtraClipper> clippers{{0, 0.0f, 10000.0f, 1e-8f, 0, 0}};
  DiodeClipper clipper = color_channels(clippers, 48000.0)[0].clipper;
  const double rc = clipper.ohms * clipper.conductance;
  double expected = 0.0;
  for (int n = 0; n < 400; ++n) {
    const double x = n < 200 ? 1.0 : -0.5;
    expected = (x + rc * expected) / (1.0 + rc);
    EXPECT_NEAR(clipper.solve(x), expected, 1e-6) << n;
  }
}

// Two silicon diodes forward, one back: a large positive input holds the
// node near twice a diode's drop, a large negative one near a single drop.
TEST(DiodeClipper, StringsClampEachSideAtTheirOwnVoltage) {
  const std::vector<ExtraClipper> clippers{{0, 0.0f, 220000.0f, 1e-10f, 2, 1}};
  DiodeClipper clipper = color_channels(clippers, 48000.0)[0].clipper;
  float v = 0.0f;
  for (int n = 0; n < 2000; ++n) v = clipper.solve(10.0);
  EXPECT_GT(v, 0.8f);
  EXPECT_LT(v, 1.2f);
  for (int n = 0; n < 2000; ++n) v = clipper.solve(-10.0);
  EXPECT_LT(v, -0.4f);
  EXPECT_GT(v, -0.6f);
}

TEST(DiodeClipper, StaysFiniteForHugeAndBrokenInputs) {
  const std::vector<ExtraClipper> clippers{{0, 0.0f, 220000.0f, 1e-10f, 2, 1}, {1, 0.0f, 10000.0f, 0.0f, 1, 1}};
  for (ClipperStage stage : color_channels(clippers, 48000.0)) {
    for (int n = 0; n < 1000; ++n) {
      const float y = stage.process(n % 2 == 0 ? 1e6f : -1e6f);
      ASSERT_TRUE(std::isfinite(y)) << n;
      ASSERT_LT(std::fabs(y), 10.0f);
    }
    // A NaN sample ends at 0 and leaves the node usable.
    EXPECT_EQ(stage.clipper.solve(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(stage.clipper.node, 0.0);
    EXPECT_TRUE(std::isfinite(stage.clipper.solve(0.3)));
  }
}

// Two clippers solved side by side end each sample exactly where each alone
// ends, after as many steps: through huge inputs, where the reverse current
// leaves its bounds, and through a NaN on one side only.
TEST(DiodeClipper, PairSolvesAsEachAlone) {
  const std::vector<ExtraClipper> clippers{{0, 0.0f, 220000.0f, 1e-10f, 2, 1}, {1, 0.0f, 10000.0f, 0.0f, 1, 1},
                                           {3, 0.0f, 1000.0f, 1e-9f, 1, 3}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const ExtraClipper& extra : clippers) {
    const std::vector<ExtraClipper> one{extra};
    DiodeClipper pair_a = color_channels(one, 48000.0)[0].clipper;
    DiodeClipper pair_b = pair_a;
    DiodeClipper alone_a = pair_a;
    DiodeClipper alone_b = pair_a;
    for (int n = 0; n < 4000; ++n) {
      const double t = static_cast<double>(n);
      double xa = 8.0 * std::sin(t * 0.01);
      double xb = n % 500 < 250 ? 2.0 * std::sin(t * 0.07) : (n % 2 == 0 ? 1e6 : -1e6);
      if (n == 1234) xb = nan;
      if (n == 2345) xa = nan;
      const auto [ya, yb] = DiodeClipper::solve_pair(pair_a, xa, pair_b, xb);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(ya), std::bit_cast<std::uint32_t>(alone_a.solve(xa))) << n;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(yb), std::bit_cast<std::uint32_t>(alone_b.solve(xb))) << n;
    }
    EXPECT_EQ(pair_a.newton_steps, alone_a.newton_steps);
    EXPECT_EQ(pair_b.newton_steps, alone_b.newton_steps);
  }
}

// The clippers' exp over the exponents their solves ask for (-60..60):
// within 2 ulp of a 32-bit float of the library's exp everywhere (a relative
// error below 2^-23 is that at any value), and exact at 0.
TEST(DiodeExp, StaysWithinTwoUlpOfExpOverTheRangeUsed) {
  double worst = 0.0;
  for (int n = -1200000; n <= 1200000; ++n) {
    const double x = static_cast<double>(n) * 5e-5 + 1e-7 * std::sin(static_cast<double>(n));
    worst = std::max(worst, std::fabs(diode_exp(x) / std::exp(x) - 1.0));
  }
  for (const double x : {-60.0, 60.0, 0.5 * std::log(2.0), -0.5 * std::log(2.0), 1e-300, -1e-300})
    worst = std::max(worst, std::fabs(diode_exp(x) / std::exp(x) - 1.0));
  RecordProperty("worst_relative_error", std::to_string(worst / 0x1p-52) + " double ulps");
  EXPECT_LT(worst, 0x1p-23);
  EXPECT_EQ(diode_exp(0.0), 1.0);
  EXPECT_TRUE(std::isnan(diode_exp(std::numeric_limits<double>::quiet_NaN())));
}

// The solve the effects run (one exp for strings whose scales divide, the
// quotients as products, the looser stop) against the reference solve, both
// fed the same loud, noisy drive: every sample's node voltage within 2 ulp
// of a 32-bit float of the reference's. Voltages below 2^-8 V count at
// 2^-8 V, the small end of the clipper's range of about a volt; the node
// carries each solution into the next, so a difference that built up would
// show too.
TEST(DiodeClipper, SolveStaysWithinTwoUlpOfTheReferenceSolve) {
  struct Case {
    ExtraClipper clipper;
    std::uint32_t reverse_power;
  };
  const std::vector<Case> cases{
      {{0, 0.0f, 220000.0f, 1e-10f, 2, 1}, 2},  // the distortion's main clipper
      {{1, 0.0f, 10000.0f, 0.0f, 1, 1}, 1},     // its germanium pair, no capacitor
      {{0, 0.0f, 10000.0f, 1e-9f, 1, 1}, 1},
      {{0, 0.0f, 220000.0f, 1e-10f, 2, 0}, 2},
      {{3, 0.0f, 1000.0f, 1e-9f, 1, 3}, 0},  // 3 back, 1 forward: two exps
      {{4, 0.9f, 47000.0f, 1e-9f, 4, 2}, 2},
  };
  for (const Case& c : cases) {
    const std::vector<ExtraClipper> clippers{c.clipper};
    DiodeClipper fast = color_channels(clippers, 48000.0)[0].clipper;
    set_exact_formulas(true);
    DiodeClipper exact = color_channels(clippers, 48000.0)[0].clipper;
    set_exact_formulas(false);
    EXPECT_EQ(fast.reverse_power, c.reverse_power) << c.clipper.ohms;
    std::uint32_t noise = 0x2468aceu;
    float worst_ulps = 0.0f;
    for (int n = 0; n < 192000; ++n) {
      noise = noise * 1664525u + 1013904223u;
      const double swing = 0.05 + 16.0 * std::fabs(std::sin(static_cast<double>(n) * 1e-4));
      const double x = swing * std::sin(static_cast<double>(n) * 0.013) +
                       0.3 * (static_cast<double>(noise >> 8) * 0x1p-24 - 0.5);
      const float a = fast.solve(x);
      const float b = exact.solve(x);
      const float scale = std::max(std::fabs(b), 0x1p-8f);
      const float ulp = std::nextafter(scale, std::numeric_limits<float>::infinity()) - scale;
      worst_ulps = std::max(worst_ulps, std::fabs(a - b) / ulp);
    }
    EXPECT_LE(worst_ulps, 2.0f) << c.clipper.ohms << " ohms, " << c.clipper.diodes_forward << "/"
                                << c.clipper.diodes_reverse;
    // The point of the looser stop: fewer steps for the same node.
    EXPECT_LT(fast.newton_steps, exact.newton_steps) << c.clipper.ohms;
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The node of the equation v + Rp i(v) = u, by bisection: the left side
// rises with v, and i has v's sign, so the node lies within |u| of 0.
double test_node_of(const DiodeClipper& c, double rp, double u) {
  const auto current = [&c](double v) {
    return c.is_forward * (std::exp(v / c.v_forward) - 1.0) - c.is_reverse * (std::exp(-v / c.v_reverse) - 1.0);
  };
  double low = -std::fabs(u) - 1e-3;
  double high = std::fabs(u) + 1e-3;
  for (int round = 0; round < 200; ++round) {
    const double middle = 0.5 * (low + high);
    (middle + rp * current(middle) < u ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

const std::vector<ExtraClipper> kNodeTableClippers{
    {0, 0.0f, 220000.0f, 1e-10f, 2, 1},  // the distortion's main clipper
    {1, 0.0f, 10000.0f, 0.0f, 1, 1},     // its germanium pair, no capacitor
    {0, 0.0f, 10000.0f, 1e-9f, 1, 1},    // its last clipper
    {3, 0.0f, 1000.0f, 1e-9f, 1, 3},
    {4, 0.9f, 47000.0f, 1e-9f, 4, 2},
    {0, 0.0f, 220000.0f, 1e-10f, 2, 0},
};

// One clipper as a stage at 48 kHz builds it.
DiodeClipper clipper_at_48k(const ExtraClipper& extra) {
  const std::vector<ExtraClipper> one{extra};
  return color_channels(one, 48000.0)[0].clipper;
}

// The table's quintic gives the node within 50 pV (a tenth of a 32-bit
// float's last place at 2^-8 V, the small end of the clipper's range) at
// any u of its reach, -8 V up to 8 V (off the grid's points, and at them),
// and nothing beyond it or for a u that is not a number. Rp is
// 1 / (1 / R + C) at the oversampled rate.
TEST(DiodeNodeTable, GivesTheNodeWithinFiftyPicovoltsOverItsReach) {
  for (const ExtraClipper& extra : kNodeTableClippers) {
    const DiodeClipper clipper = clipper_at_48k(extra);
    ASSERT_NE(clipper.node_table, nullptr) << extra.ohms;
    const DiodeNodeTable& table = *clipper.node_table;
    const double rp = 1.0 / (1.0 / static_cast<double>(extra.ohms) + 48000.0 * 4.0 * static_cast<double>(extra.farads));
    EXPECT_DOUBLE_EQ(table.parallel_ohms, rp);
    double worst = 0.0;
    for (int n = 0; n <= 16000; ++n) {
      const double u = -8.0 + static_cast<double>(n) * 1e-3 + (n % 3 == 0 ? 0.0 : 3.7e-4 * std::sin(n));
      if (u >= 8.0) continue;
      double v = 0.0;
      ASSERT_TRUE(table.node_of(u, v)) << u;
      worst = std::max(worst, std::fabs(v - test_node_of(clipper, rp, u)));
    }
    RecordProperty("worst_node_error_" + std::to_string(extra.diodes_forward) + "_" +
                       std::to_string(extra.diodes_reverse) + "_" + std::to_string(static_cast<int>(extra.ohms)),
                   std::to_string(worst * 1e9) + " nV");
    EXPECT_LT(worst, 5e-11) << extra.ohms << " ohms, " << extra.diodes_forward << "/" << extra.diodes_reverse;
    double v = 0.25;
    for (const double u : {8.0, 9.0, -8.001, -1e9, std::numeric_limits<double>::quiet_NaN()}) {
      EXPECT_FALSE(table.node_of(u, v)) << u;
      EXPECT_EQ(v, 0.25);
    }
  }
  // The reference solve has no table: it solves by Newton's method.
  set_exact_formulas(true);
  const std::vector<ClipperStage> reference = color_channels(kNodeTableClippers, 48000.0);
  set_exact_formulas(false);
  for (const ClipperStage& stage : reference) EXPECT_EQ(stage.clipper.node_table, nullptr);
}

// A solve goes straight from its input and the last node to the place on
// the grid: the node it finds is the equation's own for
// u = Rp (x / R + C previous) within the same 50 pV, for inputs and last
// nodes across the reach (the loudest drive's some 30 V included), and it
// leaves the table to Newton's method where u falls off it.
TEST(DiodeNodeTable, GivesTheNodeFromTheInputAndLastNodeWithinFiftyPicovolts) {
  for (const ExtraClipper& extra : kNodeTableClippers) {
    const DiodeClipper clipper = clipper_at_48k(extra);
    ASSERT_NE(clipper.node_table, nullptr) << extra.ohms;
    const DiodeNodeTable& table = *clipper.node_table;
    const double inverse_ohms = 1.0 / static_cast<double>(extra.ohms);
    const double conductance = 48000.0 * 4.0 * static_cast<double>(extra.farads);
    const double rp = 1.0 / (inverse_ohms + conductance);
    std::uint32_t noise = 0x2468aceu;
    const auto uniform = [&noise](double reach) {
      noise = noise * 1664525u + 1013904223u;
      return reach * (static_cast<double>(noise >> 8) * 0x1p-23 - 1.0);
    };
    double worst = 0.0;
    int on_table = 0;
    for (int n = 0; n < 20000; ++n) {
      const double x = uniform(n % 2 == 0 ? 9.0 : 30.0);
      const double previous = uniform(2.5);
      const double u = (x * inverse_ohms + conductance * previous) * rp;
      double v = 0.25;
      const bool found = table.node_after(x, previous, v);
      if (u >= -7.999 && u < 7.999) {
        ASSERT_TRUE(found) << x << " " << previous;
      } else if (u < -8.001 || u >= 8.001) {
        ASSERT_FALSE(found) << x << " " << previous;
        EXPECT_EQ(v, 0.25);
      }
      if (!found) continue;
      ++on_table;
      worst = std::max(worst, std::fabs(v - test_node_of(clipper, rp, u)));
    }
    EXPECT_GT(on_table, 5000) << extra.ohms;
    EXPECT_LT(worst, 5e-11) << extra.ohms << " ohms, " << extra.diodes_forward << "/" << extra.diodes_reverse;
    double v = 0.25;
    EXPECT_FALSE(table.node_after(std::numeric_limits<double>::quiet_NaN(), 0.0, v));
    EXPECT_FALSE(table.node_after(0.0, std::numeric_limits<double>::quiet_NaN(), v));
    EXPECT_EQ(v, 0.25);
  }
}

// Clippers of one circuit at one rate (the two sides of a console, or two
// consoles) share one table; another circuit builds its own, and so does
// another rate, unless the clipper has no capacitor to see the rate.
TEST(DiodeNodeTable, OneCircuitAtOneRateSharesItsTable) {
  const std::vector<ClipperStage> left = color_channels(kNodeTableClippers, 48000.0);
  const std::vector<ClipperStage> right = color_channels(kNodeTableClippers, 48000.0);
  const std::vector<ClipperStage> faster = color_channels(kNodeTableClippers, 96000.0);
  for (std::size_t k = 0; k < kNodeTableClippers.size(); ++k) {
    EXPECT_EQ(left[k].clipper.node_table, right[k].clipper.node_table) << k;
    if (kNodeTableClippers[k].farads == 0.0f) {
      EXPECT_EQ(left[k].clipper.node_table, faster[k].clipper.node_table) << k;
    } else {
      EXPECT_NE(left[k].clipper.node_table, faster[k].clipper.node_table) << k;
    }
    for (std::size_t other = 0; other < k; ++other)
      EXPECT_NE(left[k].clipper.node_table, left[other].clipper.node_table) << k << " " << other;
  }
}

// The point of the table: on a loud tone that swings the node across both
// knees every cycle, no solve takes a Newton step (an exp and a division),
// where a start from the last node took two or three each.
TEST(DiodeNodeTable, SolvesOnTheTableTakeNoNewtonStep) {
  for (const ExtraClipper& extra : kNodeTableClippers) {
    const std::vector<ExtraClipper> one{extra};
    DiodeClipper clipper = color_channels(one, 48000.0)[0].clipper;
    constexpr int kSolves = 48000;
    for (int n = 0; n < kSolves; ++n) clipper.solve(6.0 * std::sin(static_cast<double>(n) * 0.02));
    EXPECT_EQ(clipper.newton_steps, 0u)
        << extra.ohms << " ohms, " << extra.diodes_forward << "/" << extra.diodes_reverse;
  }
}

// The reference solve goes on to its tight stop however far the node jumps:
// a loud noisy drive (the distortion's loudest, some 30 V) moves it from one
// knee to the other between samples, which takes more than eight steps from
// the last node. Each solution is the equation's own to within 1e-9 V.
TEST(DiodeClipper, ReferenceSolveMeetsItsStopAcrossJumps) {
  for (const ExtraClipper& extra : kNodeTableClippers) {
    const std::vector<ExtraClipper> one{extra};
    set_exact_formulas(true);
    DiodeClipper exact = color_channels(one, 48000.0)[0].clipper;
    set_exact_formulas(false);
    const double rp = 1.0 / (1.0 / exact.ohms + exact.conductance);
    std::uint32_t noise = 0x13579bdu;
    double worst = 0.0;
    std::uint64_t most_steps = 0;
    for (int n = 0; n < 4000; ++n) {
      noise = noise * 1664525u + 1013904223u;
      const double x = 60.0 * (static_cast<double>(noise >> 8) * 0x1p-24 - 0.5);
      const double u = (x / exact.ohms + exact.conductance * exact.node) * rp;
      const std::uint64_t before = exact.newton_steps;
      const float v = exact.solve(x);
      most_steps = std::max(most_steps, exact.newton_steps - before);
      worst = std::max(worst, std::fabs(exact.node - test_node_of(exact, rp, u)));
      ASSERT_EQ(v, static_cast<float>(exact.node));
    }
    EXPECT_LT(worst, 1e-9) << extra.ohms << " ohms, " << extra.diodes_forward << "/" << extra.diodes_reverse;
    RecordProperty("most_steps_" + std::to_string(static_cast<int>(extra.ohms)), std::to_string(most_steps));
  }
}

}  // namespace
}  // namespace engine
