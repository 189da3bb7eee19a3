#pragma once
// The phase warps shared by the wavetable and analogue oscillators: up to two
// stages chosen by a source's two shape kinds and amounts. Both functions are
// pure; the engines plan once per sample, as the amounts may move per sample.

#include <algorithm>
#include <cstdint>

#include "engine/pellam/pellam-engines/cycle_floor.h"

namespace pellam {

// Warp stage codes.
enum class WarpStage : std::uint64_t { None = 0, Multiply = 1, Bend = 2, Squeeze = 3, Mirror = 4, Distort = 5 };

struct ShapePlan {
  // 1 when the warp has one change of slope inside the cycle; the
  // oscillators band-limit it with a ramp correction.
  std::uint64_t corner = 0;
  double corner_at = 1.0;
  double corner_slope = 0.0;
  std::uint64_t stage1 = 0;
  double k1 = 0.0, k2 = 0.0, k3 = 0.0;
  std::uint64_t stage2 = 0;
  double m1 = 0.0, m2 = 0.0, m3 = 0.0;
  // 1 when neither stage is active: the phase is used unshaped.
  std::uint8_t identity = 1;
};

// The identity plan is the default-constructed one.
inline constexpr ShapePlan kIdentityShapePlan{};

// Shape kinds: 0 Off, 1 Sync, 2 Bend, 3 Pulse width, 4 Mirror, 5 Phase
// distortion, 6 FM (no stage: the engines turn it into a phase offset).
// inc is the oscillator's phase increment per sample in cycles.
ShapePlan plan_shapes(std::uint8_t shape1, std::uint8_t shape2, float g1, float g2, double inc);

// One stage with its three parameters; the oscillators warp several phases
// a sample, so the warp stays inline at their loops.
inline double warp_stage(std::uint64_t stage, double p1, double p2, double p3, double v) {
  if (stage == 0) return v;
  if (stage == 1) return v * p1;
  // Even at -0, where only the zero's sign differs from std::floor, the
  // stage's result is the same number.
  const double i = cycle_floor(v);
  const double f = v - i;
  switch (stage) {
    case 2:
      return i + f / ((1.0 - f) * p1 + f);
    case 3:
      return i + std::min(f * p1, 0.999999999);
    case 4:
      return f < p1 ? i + f * p2 : i + (1.0 - f) * p3;
    case 5:
      return f < p1 ? i + f * p2 : i + (f - p1) * p3 + 0.5;
    default:
      return v;
  }
}

inline double warp(const ShapePlan& plan, double v) {
  if (plan.identity == 1) return v;
  const double once = warp_stage(plan.stage1, plan.k1, plan.k2, plan.k3, v);
  return warp_stage(plan.stage2, plan.m1, plan.m2, plan.m3, once);
}

}  // namespace pellam
