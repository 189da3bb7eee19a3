#include "engine/pellam/pellam-mod/combiner.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-mod/curve_eval.h"

namespace pellam {
namespace {

// 1 / ln 2, as the one-pole coefficients of Lag and Follower raise 2 to it.
constexpr float kCmbLog2E = 1.442695f;
// 2^(12.287712 c) ms spans 1 ms to 5 s.
constexpr float kCmbLagOctaves = 12.287712f;
// 2^(6.643856 c) × 10 ms spans 10 ms to 1 s.
constexpr float kCmbFallOctaves = 6.643856f;
constexpr float kCmbRiseSeconds = 0.001f;

float cmb_finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Between 0 and 1; NaN gives 0.
float cmb_unit(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

// The share of the way to the target a one-pole with time constant tau
// (seconds) covers in dt: 1 - e^(-dt/tau).
float cmb_one_pole_share(float dt, float tau) { return 1.0f - exp2_f32(dt / tau * -kCmbLog2E); }

// 2^(octaves × c) × unit seconds, worked out again only when c or the op
// moves.
float cmb_time_constant(CombinerState& state, CombinerOp op, float c, float octaves, float unit) {
  const auto op_number = static_cast<std::uint8_t>(op);
  if (c != state.tau_amount || op_number != state.tau_op) {
    state.tau_amount = c;
    state.tau_op = op_number;
    state.tau = exp2_f32(octaves * c) * unit;
  }
  return state.tau;
}

float cmb_round(float v) { return static_cast<float>(common::round_half_away(v)); }

float cmb_quantise(float a, float c, bool bipolar) {
  const float k = cmb_round(c * 30.0f + 2.0f) - 1.0f;
  if (bipolar) return cmb_round((a + 1.0f) / 2.0f * k) / k * 2.0f - 1.0f;
  return cmb_round(a * k) / k;
}

float cmb_remap(const CombinerStepInput& input, float a, float c) {
  if (input.remap == nullptr) return a;
  const std::span<const CurvePoint> curve(*input.remap);
  float f = 0.0f;
  if (input.bipolar_a) {
    f = 2.0f * cmb_unit(curve_points_eval(curve, cmb_unit((a + 1.0f) / 2.0f))) - 1.0f;
  } else {
    f = cmb_unit(curve_points_eval(curve, cmb_unit(a)));
  }
  return a + c * (f - a);
}

}  // namespace

float combiner_step(CombinerState& state, const CombinerStepInput& input, float dt) {
  const float a = cmb_finite_or_zero(input.a);
  const float b = cmb_finite_or_zero(input.b);
  // The amount row spans 0..1; outside it Quantise would divide by zero or
  // count negative steps.
  const float c = cmb_unit(cmb_finite_or_zero(input.settings.amount));
  // No time passes for a NaN or negative step, so Lag and Follower hold.
  if (!(dt > 0.0f)) dt = 0.0f;
  if (!std::isfinite(state.value)) state.value = a;
  const float v = state.value;

  // An op number past the row's positions passes input A through.
  float result = a;
  switch (static_cast<CombinerOp>(input.settings.op)) {
    case CombinerOp::Add:
      result = a + b * c;
      break;
    case CombinerOp::Multiply:
      result = a * (b * c + (1.0f - c));
      break;
    case CombinerOp::Invert: {
      const float inverse = input.bipolar_a ? -a : 1.0f - a;
      result = a + c * (inverse - a);
      break;
    }
    case CombinerOp::Rectify:
      result = a + c * (std::fabs(a) - a);
      break;
    case CombinerOp::Quantise:
      result = cmb_quantise(a, c, input.bipolar_a);
      break;
    case CombinerOp::Lag: {
      if (state.primed) {
        const float tau = cmb_time_constant(state, CombinerOp::Lag, c, kCmbLagOctaves, 0.001f);
        result = v + cmb_one_pole_share(dt, tau) * (a - v);
      }
      state.value = result;
      break;
    }
    case CombinerOp::Remap:
      result = cmb_remap(input, a, c);
      break;
    case CombinerOp::Crossfade:
      result = a + (b - a) * c;
      break;
    case CombinerOp::Threshold:
      result = c < (input.bipolar_a ? (a + 1.0f) / 2.0f : a) ? 1.0f : 0.0f;
      break;
    case CombinerOp::Follower: {
      const float level = std::fabs(a);
      if (state.primed) {
        const float tau =
            v < level ? kCmbRiseSeconds : cmb_time_constant(state, CombinerOp::Follower, c, kCmbFallOctaves, 0.01f);
        result = v + cmb_one_pole_share(dt, tau) * (level - v);
      } else {
        result = level;
      }
      state.value = result;
      break;
    }
  }
  state.primed = true;
  if (std::isnan(result)) return 0.0f;
  return std::min(std::max(result, -1.0f), 1.0f);
}

}  // namespace pellam
