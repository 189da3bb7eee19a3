#include "engine/pellam/pellam-engines/phase_shapes.h"

#include <algorithm>
#include <cmath>

namespace pellam {
namespace {

struct PlannedStage {
  std::uint64_t stage = 0;
  double p1 = 0.0, p2 = 0.0, p3 = 0.0;
};

PlannedStage plan_stage(std::uint8_t kind, float amount, double t) {
  // NaN falls to 0 here, so a NaN amount plans no stage.
  const double a = static_cast<double>(std::min(std::max(amount, 0.0f), 1.0f));
  if (!(a > 0.0)) return {};
  switch (kind) {
    case 1:
      return {1, 7.0 * a + 1.0};
    case 2: {
      const double x = 0.5 - 0.45 * a;
      return {2, x / (1.0 - x)};
    }
    case 3:
      return {3, 1.0 / (1.0 - 0.9 * a)};
    case 4: {
      // A mirror narrower than a thirty-second of a step would put its two
      // corners inside one sample, where the corrections cannot follow it.
      const double h = 0.5 * a;
      if (h < t) return {};
      return {4, 1.0 - h, 1.0 / (1.0 - h), 1.0 / h};
    }
    case 5: {
      const double k1 = 0.5 - 0.45 * a;
      return {5, k1, 0.5 / k1, 0.5 / (1.0 - k1)};
    }
    default:
      return {};
  }
}

}  // namespace

ShapePlan plan_shapes(std::uint8_t shape1, std::uint8_t shape2, float g1, float g2, double inc) {
  const double t = inc / 32.0;
  const PlannedStage first = plan_stage(shape1, g1, t);
  const PlannedStage second = plan_stage(shape2, g2, t);
  ShapePlan plan;
  plan.stage1 = first.stage;
  plan.k1 = first.p1;
  plan.k2 = first.p2;
  plan.k3 = first.p3;
  plan.stage2 = second.stage;
  plan.m1 = second.p1;
  plan.m2 = second.p2;
  plan.m3 = second.p3;
  plan.identity = (first.stage == 0 && second.stage == 0) ? 1 : 0;
  // Two stages together move each other's corners, so neither is reported.
  if ((first.stage == 0) == (second.stage == 0)) return plan;
  const PlannedStage& only = first.stage != 0 ? first : second;
  switch (only.stage) {
    case 3:
      plan.corner = 1;
      plan.corner_at = 1.0 / only.p1;
      plan.corner_slope = -only.p1;
      break;
    case 4:
      plan.corner = 1;
      plan.corner_at = only.p1;
      plan.corner_slope = -(only.p2 + only.p3);
      break;
    case 5:
      plan.corner = 1;
      plan.corner_at = only.p1;
      plan.corner_slope = only.p3 - only.p2;
      break;
    default:
      break;
  }
  return plan;
}

}  // namespace pellam
