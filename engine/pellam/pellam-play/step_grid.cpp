#include "engine/pellam/pellam-play/step_grid.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/saturating.h"

namespace pellam {
namespace {

constexpr std::array<double, 5> kStepRateBase = {0.125, 0.25, 0.5, 1.0, 2.0};

}  // namespace

double step_rate_beats(std::uint8_t rate, double bar_beats) {
  const unsigned r = std::min<unsigned>(rate, kStepRateCount - 1u);
  const double base = r < kStepRateBar ? kStepRateBase[r / 3] : bar_beats;
  switch (r % 3) {
    case 1:
      return base * 1.5;
    case 2:
      return base * 0.6666666666666666;
    default:
      return base;
  }
}

std::int64_t steps_per_bar(double bar_beats, double step_beats) {
  // The 1e-9 keeps a bar that is an exact multiple of the step, less a
  // rounding error, from gaining a sliver of a step.
  return std::max<std::int64_t>(1, common::saturating_ceil<std::int64_t>(bar_beats / step_beats - 1e-9));
}

StepTime StepGrid::step_time(std::int64_t n) const {
  const std::int64_t c = std::max<std::int64_t>(1, per_bar);
  std::int64_t b = n / c;
  if (n % c != 0 && n < 0) --b;
  const std::int64_t m = n - b * c;
  const double s = origin + static_cast<double>(b) * bar;
  // An odd-sized bar's last step has no partner and plays straight.
  if (c >= 2 && (m | 1) < c) {
    const double r = static_cast<double>(2 * (m / 2)) * step;
    const double t = 2.0 * step;
    const double w = r + t * swing;
    // A pair whose swung second step would start past the bar line plays
    // straight instead.
    if (w < bar - 1e-9) {
      if (m % 2 == 0) return {s + r, t * swing};
      return {s + r + t * swing, t * (1.0 - swing)};
    }
  }
  return {s + static_cast<double>(m) * step, step};
}

StepGrid make_step_grid(double origin, double bar_beats, double step_beats, double swing) {
  return StepGrid{origin, bar_beats, step_beats, steps_per_bar(bar_beats, step_beats), swing};
}

}  // namespace pellam
