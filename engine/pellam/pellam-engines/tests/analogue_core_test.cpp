#include "engine/pellam/pellam-engines/analogue_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/pellam/pellam-engines/blep_table.h"
#include "engine/pellam/pellam-engines/phase_shapes.h"

namespace pellam::analogue_core_test {
namespace {

WaveMix one(WaveComponent c) { return WaveMix{c, WaveComponent{}, WaveComponent{}}; }

constexpr WaveComponent kSawLevel(float level) { return {0.0, 1.0f, -1.0f, level, WaveKind::Saw}; }
constexpr WaveComponent kSquare{0.5, 1.0f, -1.0f, 1.0f, WaveKind::Pulse};
constexpr WaveComponent kTriangle{0.0, 1.0f, -1.0f, 1.0f, WaveKind::Triangle};

void expect_rings_match(const BlepRing& got, const BlepRing& want, const std::string& label) {
  EXPECT_EQ(got.head, want.head) << label;
  for (std::size_t k = 0; k < BlepTable::kTaps; ++k)
    EXPECT_NEAR(got.slots[k], want.slots[k], 2e-7) << label << " slot " << k;
}

bool ring_is_empty(const BlepRing& ring) {
  for (float slot : ring.slots) {
    if (slot != 0.0f) return false;
  }
  return true;
}

// One tick of a started oscillator from a given stored phase.
struct Step {
  AnalogueOsc osc;
  BlepRing ring;
  std::uint32_t wraps = 0;

  Step(double phase, const ShapePlan& plan) {
    osc.phase = phase;
    osc.warped = warp(plan, phase);
    osc.started = true;
  }
  float tick(double inc, const ShapePlan& plan, const WaveMix& mix, unsigned count, float scale,
             bool corrections = true) {
    return osc.tick(inc, plan, 0.0, mix, count, scale, ring, blep_table(), corrections, wraps);
  }
};

// The insertions a step makes, against the ring the step and ramp rules give
// for the same events at the fractions where the events fall.
TEST(AnalogueOsc, InsertsOneCorrectionPerJumpAndCornerAtItsFraction) {
  const BlepTable& table = blep_table();
  const double inc = 0.01;
  struct Case {
    std::string label;
    double phase;
    WaveMix mix;
    ShapePlan plan;
    float scale;
    // The expected insertions: steps and ramps at their tau.
    std::vector<std::pair<float, double>> steps;
    std::vector<std::pair<float, double>> ramps;
    std::uint32_t wraps;
  };
  const float finc = static_cast<float>(inc);
  const float level = 0.5f;
  const float scale = 0.37796447f;
  // A plain saw at its wrap: the jump, and the ramp by which its two
  // numerical slopes (1 after the wrap, 0.9999 before it) differ.
  const double saw_tau = 1.0 - (1.0 - 0.995) / inc;
  // A squeeze by 10 puts a corner at phase 0.1 whose slope change of -10
  // meets a triangle falling at -4 per cycle.
  const ShapePlan squeeze = plan_shapes(3, 0, 1.0f, 0.0f, inc);
  const Case cases[] = {
      {"saw inside its cycle", 0.5, one(kSawLevel(level)), kIdentityShapePlan, scale, {}, {}, 0},
      {"saw at its wrap",
       0.995,
       one(kSawLevel(level)),
       kIdentityShapePlan,
       scale,
       {{static_cast<float>(-2.0 * level * scale), saw_tau}},
       {{static_cast<float>(static_cast<double>(finc) * 2.0 * level * (1.0 - 0.9999) * scale), saw_tau}},
       1},
      {"square at its middle", 0.497, one(kSquare), kIdentityShapePlan, 1.0f, {{2.0f, 1.0 - 0.003 / inc}}, {}, 0},
      {"square at its wrap", 0.996, one(kSquare), kIdentityShapePlan, 1.0f, {{-2.0f, 1.0 - 0.004 / inc}}, {}, 1},
      {"triangle at its peak", 0.4975, one(kTriangle), kIdentityShapePlan, 1.0f, {}, {{-8.0f * finc, 0.75}}, 0},
      {"triangle at a squeeze corner",
       0.095,
       one(kTriangle),
       squeeze,
       1.0f,
       {},
       {{static_cast<float>(static_cast<double>(static_cast<float>(inc * -10.0)) * -4.0), 0.5}},
       0},
  };
  for (const Case& c : cases) {
    Step step(c.phase, c.plan);
    step.tick(inc, c.plan, c.mix, 1, c.scale);
    BlepRing want;
    for (const auto& [h, tau] : c.steps) insert_step(want, table, h, tau);
    for (const auto& [h, tau] : c.ramps) insert_ramp(want, table, h, tau);
    expect_rings_match(step.ring, want, c.label);
    EXPECT_EQ(step.wraps, c.wraps) << c.label;
  }
}

TEST(AnalogueOsc, WithoutCorrectionsGivesTheNaiveMixAndLeavesTheRing) {
  const double inc = 0.013;
  const WaveMix mix{kSquare, kSawLevel(0.25f), WaveComponent{}};
  Step step(0.2, kIdentityShapePlan);
  const double delay = static_cast<double>(blep_table().offset) * inc;
  for (int i = 0; i < 200; ++i) {
    const float value = step.tick(inc, kIdentityShapePlan, mix, 2, 1.0f, false);
    double shown = step.osc.phase - delay;
    if (shown < 0.0) shown += 1.0;
    const double o = shown;
    const double want = (o >= 0.5 ? 1.0 : -1.0) + 0.25 * (2.0 * o - 1.0);
    ASSERT_NEAR(value, want, 1e-6) << i;
  }
  EXPECT_TRUE(ring_is_empty(step.ring));
  EXPECT_EQ(step.wraps, 2u);
}

TEST(AnalogueOsc, FirstStepReadsTheStoredPhaseAndInsertsNothing) {
  const double inc = 0.02;
  AnalogueOsc osc;
  osc.phase = 0.999;
  BlepRing ring;
  std::uint32_t wraps = 0;
  const float value =
      osc.tick(inc, kIdentityShapePlan, 0.0, one(kSawLevel(1.0f)), 1, 1.0f, ring, blep_table(), true, wraps);
  EXPECT_FLOAT_EQ(value, static_cast<float>(2.0 * 0.999 - 1.0));
  EXPECT_TRUE(osc.started);
  EXPECT_TRUE(ring_is_empty(ring));
  // The stored phase moves ahead by the table's delay, wrapping without
  // counting a wrap.
  EXPECT_NEAR(osc.phase, 0.999 + static_cast<double>(blep_table().offset) * inc - 1.0, 1e-12);
  EXPECT_EQ(wraps, 0u);
}

// A multiply stage of 3 (Sync at 2/7): a saw's jump is crossed three
// times a cycle, twice inside it and once at the wrap.
TEST(AnalogueOsc, ThreefoldSyncCrossesTheSawJumpThreeTimesACycle) {
  const double inc = 1.0 / 64.0;
  // Written out: 7 * f32(2/7) + 1 lands a hair above 3.
  ShapePlan plan;
  plan.stage1 = static_cast<std::uint64_t>(WarpStage::Multiply);
  plan.k1 = 3.0;
  plan.identity = 0;
  Step step(0.0, plan);
  int inside = 0;
  int at_wrap = 0;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t before = step.wraps;
    step.ring.clear();
    step.tick(inc, plan, one(kSawLevel(1.0f)), 1, 1.0f);
    float largest = 0.0f;
    for (float slot : step.ring.slots) largest = std::max(largest, std::fabs(slot));
    // A jump of 2 leaves residuals of order 1; the wrap's ramp for the
    // numerical slopes stays below 1e-4.
    if (largest > 0.1f) (step.wraps != before ? at_wrap : inside) += 1;
  }
  EXPECT_EQ(inside, 2);
  EXPECT_EQ(at_wrap, 1);
}

TEST(AnalogueOsc, CorrectComponentsSplitsTheSampleIntoItsStretch) {
  const BlepTable& table = blep_table();
  // A square's middle crossed halfway through the second half of a sample.
  BlepRing ring;
  correct_components(ring, table, one(kSquare), 1, 0.5f, 0.4, 0.6, 0.5, 0.5);
  BlepRing want;
  insert_step(want, table, 1.0f, 1.0 - (0.5 + 0.5 * 0.5));
  expect_rings_match(ring, want, "forward");
  // Backwards through the same point: the jump's sign follows the direction.
  BlepRing back;
  correct_components(back, table, one(kSquare), 1, 0.5f, 0.6, 0.4, 0.0, 1.0);
  BlepRing want_back;
  insert_step(want_back, table, -1.0f, 0.5);
  expect_rings_match(back, want_back, "backward");
  // A silent component and an unmoved phase insert nothing.
  BlepRing none;
  correct_components(none, table, one(kSawLevel(0.0f)), 1, 1.0f, 0.9, 1.1, 0.0, 1.0);
  correct_components(none, table, one(kSquare), 1, 1.0f, 0.5, 0.5, 0.0, 1.0);
  EXPECT_TRUE(ring_is_empty(none));
}

}  // namespace
}  // namespace pellam::analogue_core_test
