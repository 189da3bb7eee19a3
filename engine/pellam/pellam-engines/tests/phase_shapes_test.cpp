#include "engine/pellam/pellam-engines/phase_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pellam {
namespace {

constexpr float kNanAmount = std::numeric_limits<float>::quiet_NaN();

TEST(PhaseShapes, NoActiveStagePlansTheIdentity) {
  struct Case {
    std::uint8_t kind1, kind2;
    float g1, g2;
  };
  const Case cases[] = {
      {0, 0, 1.0f, 1.0f},       // both off
      {1, 4, 0.0f, 0.0f},       // both amounts 0
      {3, 5, -0.5f, kNanAmount},      // negative and NaN amounts clamp to 0
      {6, 0, 1.0f, 0.0f},       // FM is no warp stage
      {7, 12, 1.0f, 1.0f},      // kinds beyond FM never warp
  };
  for (const Case& c : cases) {
    const ShapePlan plan = plan_shapes(c.kind1, c.kind2, c.g1, c.g2, 0.01);
    EXPECT_EQ(plan.identity, 1) << int(c.kind1) << "/" << int(c.kind2);
    EXPECT_EQ(plan.stage1, 0u);
    EXPECT_EQ(plan.stage2, 0u);
    EXPECT_EQ(plan.corner, 0u);
    EXPECT_EQ(plan.corner_at, 1.0);
    EXPECT_EQ(plan.corner_slope, 0.0);
    for (double v : {-1.25, 0.0, 0.3, 0.999, 7.5}) EXPECT_EQ(warp(plan, v), v);
  }
}

TEST(PhaseShapes, EachKindPlansItsStageAndCorner) {
  struct Case {
    std::uint8_t kind;
    float amount;
    std::uint64_t stage;
    double k1, k2, k3;
    std::uint64_t corner;
    double corner_at, corner_slope;
  };
  const Case cases[] = {
      {1, 1.0f, 1, 8.0, 0.0, 0.0, 0, 1.0, 0.0},
      {2, 1.0f, 2, 0.05 / 0.95, 0.0, 0.0, 0, 1.0, 0.0},
      {3, 1.0f, 3, 1.0 / (1.0 - 0.9), 0.0, 0.0, 1, 1.0 - 0.9, -1.0 / (1.0 - 0.9)},
      {4, 0.5f, 4, 0.75, 1.0 / 0.75, 4.0, 1, 0.75, -(1.0 / 0.75 + 4.0)},
      {5, 1.0f, 5, 0.05, 10.0, 0.5 / 0.95, 1, 0.05, 0.5 / 0.95 - 10.0},
  };
  for (const Case& c : cases) {
    // The same stage whichever slot it sits in.
    for (int slot = 0; slot < 2; ++slot) {
      const ShapePlan plan = slot == 0 ? plan_shapes(c.kind, 0, c.amount, 0.0f, 0.001)
                                       : plan_shapes(0, c.kind, 0.0f, c.amount, 0.001);
      SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " slot " << slot);
      EXPECT_EQ(plan.identity, 0);
      EXPECT_EQ(slot == 0 ? plan.stage1 : plan.stage2, c.stage);
      EXPECT_EQ(slot == 0 ? plan.stage2 : plan.stage1, 0u);
      EXPECT_DOUBLE_EQ(slot == 0 ? plan.k1 : plan.m1, c.k1);
      EXPECT_DOUBLE_EQ(slot == 0 ? plan.k2 : plan.m2, c.k2);
      EXPECT_DOUBLE_EQ(slot == 0 ? plan.k3 : plan.m3, c.k3);
      EXPECT_EQ(plan.corner, c.corner);
      EXPECT_DOUBLE_EQ(plan.corner_at, c.corner_at);
      EXPECT_DOUBLE_EQ(plan.corner_slope, c.corner_slope);
    }
  }
}

TEST(PhaseShapes, WarpFollowsEachStageAcrossTheCycle) {
  // Sync at 1 multiplies by 8; pulse width at 1 squeezes by 10 and holds
  // just under the cycle's end after its corner at 0.1.
  const ShapePlan sync = plan_shapes(1, 0, 1.0f, 0.0f, 0.0);
  EXPECT_EQ(warp(sync, 0.25), 2.0);
  const ShapePlan squeeze = plan_shapes(3, 0, 1.0f, 0.0f, 0.0);
  EXPECT_DOUBLE_EQ(warp(squeeze, 0.05), 0.05 * squeeze.k1);
  EXPECT_EQ(warp(squeeze, 0.5), 0.999999999);
  EXPECT_EQ(warp(squeeze, 3.5), 3.999999999);  // the whole cycles stay
  // Mirror and distort are continuous at their corner and span the cycle.
  for (const ShapePlan& plan : {plan_shapes(4, 0, 0.6f, 0.0f, 0.0), plan_shapes(5, 0, 0.6f, 0.0f, 0.0)}) {
    const double at = plan.corner_at;
    EXPECT_NEAR(warp(plan, at - 1e-12), warp(plan, at), 1e-9);
    EXPECT_EQ(warp(plan, 0.0), 0.0);
  }
  EXPECT_NEAR(warp(plan_shapes(4, 0, 0.6f, 0.0f, 0.0), 1.0 - 1e-12), 0.0, 1e-9);  // mirror falls back
  EXPECT_NEAR(warp(plan_shapes(5, 0, 0.6f, 0.0f, 0.0), 1.0 - 1e-12), 1.0, 1e-9);  // distort reaches 1
  // Bend keeps the cycle's ends and bends the middle.
  const ShapePlan bend = plan_shapes(2, 0, 1.0f, 0.0f, 0.0);
  EXPECT_EQ(warp(bend, 0.0), 0.0);
  EXPECT_GT(warp(bend, 0.5), 0.5);
}

TEST(PhaseShapes, TwoStagesChainWithoutACorner) {
  const ShapePlan plan = plan_shapes(3, 5, 1.0f, 0.5f, 0.001);
  EXPECT_EQ(plan.stage1, 3u);
  EXPECT_EQ(plan.stage2, 5u);
  EXPECT_EQ(plan.identity, 0);
  EXPECT_EQ(plan.corner, 0u);
  EXPECT_EQ(plan.corner_at, 1.0);
  EXPECT_EQ(plan.corner_slope, 0.0);
  const ShapePlan first = plan_shapes(3, 0, 1.0f, 0.0f, 0.001);
  const ShapePlan second = plan_shapes(5, 0, 0.5f, 0.0f, 0.001);
  for (double v : {0.0, 0.03, 0.2, 0.75}) EXPECT_EQ(warp(plan, v), warp(second, warp(first, v)));
}

TEST(PhaseShapes, MirrorStartsOnlyOnceWiderThanAThirtySecondOfTheStep) {
  const double inc = 0.32;  // t = 0.01: a mirror needs 0.5a >= 0.01
  EXPECT_EQ(plan_shapes(4, 0, 0.019f, 0.0f, inc).identity, 1);
  EXPECT_EQ(plan_shapes(4, 0, 0.019f, 0.0f, inc).corner, 0u);
  const ShapePlan wide = plan_shapes(4, 0, 0.021f, 0.0f, inc);
  EXPECT_EQ(wide.stage1, 4u);
  EXPECT_EQ(wide.corner, 1u);
  // The threshold is the mirror's alone: a sync in the other slot still plays.
  const ShapePlan with_sync = plan_shapes(1, 4, 0.5f, 0.019f, inc);
  EXPECT_EQ(with_sync.stage1, 1u);
  EXPECT_EQ(with_sync.stage2, 0u);
  EXPECT_EQ(with_sync.corner, 0u);
}

}  // namespace
}  // namespace pellam
