/*
 * Carries source values through routes into parameters: route_transfer shapes one value,
 * eval_route scales it by depth and sums it for the route's target or stores it in the route
 * cache, and apply_target adds the sum to the base value's control position and writes the plain
 * result. The sums live in the ModPlan, with touched flags in target_state that tell whether they
 * belong to the current pass. A pass therefore runs reset_accumulators first, then eval_route,
 * then apply_target. Sample-accurate targets sum one value per sample of the control period, the
 * others a single value per block.
 */
#include "engine/pellam/pellam-mod/route_transfer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/pellam/pellam-core/clamp.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/param_law.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-mod/curve_eval.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-dsp/series_lanes.h"

namespace pellam {
namespace {

// Positions at or below this on a log-off row stand for the floor of the
// range, as the law itself has it.
constexpr double kXferLogOffFloor = 0.01;

// Via weight in 0..1, with NaN read as 0. A bipolar -0.5 becomes 0.25.
float xfer_unit(float w, bool bipolar) {
  if (std::isnan(w)) return 0.0f;
  const float u = bipolar ? (w + 1.0f) * 0.5f : w;
  return clamp_or(u, 0.0f, 1.0f, 0.0f);
}

// A source value in the route's polarity: 0 uni, any other value bi.
float xfer_polarity(float x, bool bipolar, std::uint8_t polarity) {
  // Rescales only when source and route disagree: a bipolar -0.5 in a uni route gives 0.25, a
  // unipolar 0.25 in a bi route gives -0.5.
  if (polarity == 0) return bipolar ? (x + 1.0f) * 0.5f : x;
  return bipolar ? x : 2.0f * x - 1.0f;
}

// Expects a magnitude m in 0..1; the caller strips the sign and puts it back. A drawn route
// without points falls back to linear.
float xfer_shape(const CompiledRoute& route, float m, std::span<const CurvePoint> drawn) {
  switch (route.curve) {
    case kRouteCurveExp:
      return m * m;
    case kRouteCurveLog:
      return 1.0f - (1.0f - m) * (1.0f - m);
    case kRouteCurveS:
      return m * m * (3.0f - 2.0f * m);
    case kRouteCurveInvS:
      return 2.0f * m - m * m * (3.0f - 2.0f * m);
    case kRouteCurveSteps4:
      // The min keeps m = 1 on the top step, where floor gives 4 and the result would be 1.33.
      // With m = 0.6, floor(2.4) = 2 gives 0.67.
      return std::min(std::floor(4.0f * m), 3.0f) * 0.33333334f;
    case kRouteCurveSteps8:
      return std::min(std::floor(8.0f * m), 7.0f) * 0.14285715f;
    case kRouteCurveDrawn:
      if (drawn.empty()) return m;
      return clamp_or(curve_points_eval(drawn, m), 0.0f, 1.0f, 0.0f);
    case kRouteCurveLinear:
    default:
      return m;
  }
}

// An empty span stands for "no drawn curve", including an index past the end of route_curves.
std::span<const CurvePoint> xfer_drawn(const CompiledRoutes& routes, const CompiledRoute& route) {
  if (route.curve != kRouteCurveDrawn || route.curve_index >= routes.route_curves.size()) return {};
  return routes.route_curves[route.curve_index];
}

// A NaN fails both comparisons and so counts as out of range.
bool xfer_in_range(const MatrixTarget& target, float c) { return target.min <= c && c <= target.max; }

ParamLaw xfer_law(const MatrixTarget& target) { return static_cast<ParamLaw>(target.law); }

// The control position of a base value, from the cache when it holds the
// very same value.
double xfer_position(TargetAccumulator& acc, const MatrixTarget& target, float c) {
  // Comparing bits lets a NaN base match itself, which == would never do. The key is the base
  // alone, so cached_valid must be cleared when the slot's target gets another law or range.
  if (acc.cached_valid && std::bit_cast<std::uint32_t>(acc.cached_base) == std::bit_cast<std::uint32_t>(c)) {
    return acc.cached_position;
  }
  acc.cached_position = plain_to_unit(xfer_law(target), c, target.min, target.max);
  acc.cached_base = c;
  acc.cached_valid = true;
  return acc.cached_position;
}

float xfer_round(const MatrixTarget& target, float value) {
  return target.discrete ? static_cast<float>(common::round_half_away(value)) : value;
}

// These targets have no base: the summed offset itself is stored. Field a picks the block, b the
// point or stage in it, and c the coordinate. Untouched targets return early, which leaves the
// block's live flag alone.
void xfer_apply_drawn(ModPlan& plan, const MatrixTarget& target, const TargetAccumulator& acc) {
  if (!acc.block_touched) return;
  if (target.kind == TargetKind::LfoPoint) {
    if (target.a >= plan.lfo_points.size() || target.b >= kMaxCurvePoints) return;
    LfoPointBlock& block = plan.lfo_points[target.a];
    (target.c == 1 ? block.dy : block.dx)[target.b] = acc.block_sum;
    block.live = true;
  } else {
    if (target.a >= plan.env_stages.size() || target.b >= kMaxEnvStages) return;
    EnvStageBlock& block = plan.env_stages[target.a];
    (target.c == 1 ? block.level : block.time)[target.b] = acc.block_sum;
    block.live = true;
  }
}

// A logarithmic row's value at a control position: either settled at once
// (true, the value in `fixed`) or min × 2^exponent, for xfer_log_value.
bool xfer_log_fixed(ParamLaw law, const MatrixTarget& target, double position, float& fixed, double& exponent) {
  // The range's minimum is the answer for NaN and for the LogOff floor; the other paths overwrite
  // it or return false.
  fixed = target.min;
  if (std::isnan(position)) return true;
  double p = std::min(std::max(position, 0.0), 1.0);
  if (law == ParamLaw::LogOff) {
    if (p <= 0.0) {
      fixed = 0.0f;
      return true;
    }
    if (p <= kXferLogOffFloor) return true;
    // Stretches what lies above the floor back to 0..1, so 0.505 becomes 0.5 and 1 stays 1.
    p = (p - kXferLogOffFloor) / 0.99;
  }
  // With min 20 and span 10, position 0.5 gives exponent 5, hence 20 × 32 = 640.
  exponent = p * target.span;
  return false;
}

// The clamp keeps rounding in the power from carrying a value past either end of the range.
float xfer_log_value(const MatrixTarget& target, double power) {
  const double value = static_cast<double>(target.min) * power;
  return static_cast<float>(
      std::min(std::max(value, static_cast<double>(target.min)), static_cast<double>(target.max)));
}

// target_unit_to_plain of every lane, with the powers of two of a
// logarithmic row worked out side by side.
void xfer_unit_to_plain_lanes(const MatrixTarget& target, const SeriesLanes& position, ControlLanes& out) {
  const ParamLaw law = xfer_law(target);
  const bool logarithmic = law == ParamLaw::Log || law == ParamLaw::LogOff;
  // Written as a negation so that a NaN span also takes the general law.
  if (!(target.span > 0.0) || !logarithmic) {
    for (std::size_t i = 0; i < kControlPeriod; ++i) out[i] = target_unit_to_plain(target, position[i]);
    return;
  }
  SeriesLanes exponent{};
  // One bit per lane whose value xfer_log_fixed has already put in `out`; those lanes must not be
  // overwritten below.
  std::uint32_t settled = 0;
  for (std::size_t i = 0; i < kControlPeriod; ++i) {
    if (xfer_log_fixed(law, target, position[i], out[i], exponent[i])) settled |= std::uint32_t{1} << i;
  }
  // Skips the powers when every lane is settled. The shift needs kControlPeriod to be below 32.
  if (settled == (std::uint32_t{1} << kControlPeriod) - 1u) return;
  SeriesLanes power{};
  exp2_series_lanes(exponent, power);
  for (std::size_t i = 0; i < kControlPeriod; ++i) {
    if ((settled >> i & 1u) == 0) out[i] = xfer_log_value(target, power[i]);
  }
}

}  // namespace

// The order is polarity, morph, curve, smoothing, via. In mode 0 the via scales the output; in
// other modes it sets how far x moves towards the second source, so without a via the second
// source has no weight.
float route_transfer(const CompiledRoute& route, float x, float s, float v, std::uint32_t flags, float& smoothing,
                     bool reset, float dt, std::span<const CurvePoint> drawn) {
  x = xfer_polarity(x, (flags & kSourceBipolar) != 0, route.polarity);
  const bool has_via = route.via != kNoSource;
  const float w = has_via ? xfer_unit(v, (flags & kViaBipolar) != 0) : 0.0f;
  if (route.mode != 0) {
    const float second = xfer_polarity(s, (flags & kSecondBipolar) != 0, route.polarity);
    const float e = has_via ? w * route.via_amount : 0.0f;
    // For x = 0.2, second = 0.8, w = 0.5 and via_amount = 0.5, e is 0.25 and x becomes 0.35.
    x = x + (second - x) * e;
  }

  // Shaping the magnitude and restoring the sign afterwards makes each curve symmetric about zero.
  // NaN becomes 0 here, before it can reach the smoothing memory.
  const float m = std::isnan(x) ? 0.0f : std::min(std::fabs(x), 1.0f);
  float y = xfer_shape(route, m, drawn);
  if (x < 0.0f) y = -y;

  float out = y;
  if (!reset && (route.smooth_rise > 0.0f || route.smooth_fall > 0.0f)) {
    const float p = smoothing;
    if (y > p) {
      // A linear ramp: smooth_rise is the time for a change of 1, in the unit of dt. With dt 0.01
      // and rise 0.1, each call climbs at most 0.1 and stops at y. A zero time makes this quotient
      // meaningless, so the next line tests the time before using it.
      const float step = p + dt / route.smooth_rise;
      out = route.smooth_rise > 0.0f && step < y ? step : y;
    } else {
      const float step = p - dt / route.smooth_fall;
      out = route.smooth_fall > 0.0f && step > y ? step : y;
    }
  }
  // Stored before the via is applied, so via changes act at once and never enter the ramp. It is
  // also stored when unsmoothed or reset, which keeps the memory current.
  smoothing = out;

  // With via_amount 0.5 and w 0.5 the factor is 0.75; with via_amount 1 and w 0 the route is
  // silent.
  if (route.mode == 0 && has_via) out *= (1.0f - route.via_amount) + route.via_amount * w;
  return out;
}

void eval_route(ModPlan& plan, const CompiledRoutes& routes, std::size_t index, const RouteInput& input, float& value,
                std::uint32_t& hash, float dt, bool cache) {
  if (index >= routes.routes.size() || index >= kRouteStateCount) return;
  const CompiledRoute& route = routes.routes[index];
  const std::size_t j = route.target;
  if (j >= routes.targets.size() || j >= kTargetStateCount) return;

  float depth = input.depth;
  // Clamped again afterwards, since motion can push depth out of range: 0.8 with motion 0.5 gives
  // 1.2, held to 1.
  if (route.motion) depth *= 1.0f + plan.motion;
  depth = clamp_or(depth, -1.0f, 1.0f, 0.0f);

  bool reset = false;
  // A differing hash means the smoothing value was left by another route in this slot, so ramping
  // from it would be wrong.
  if (hash != route.hash) {
    hash = route.hash;
    reset = true;
  }
  const std::uint32_t flags = (input.source_bipolar ? kSourceBipolar : 0u) |
                              (input.second_bipolar ? kSecondBipolar : 0u) | (input.via_bipolar ? kViaBipolar : 0u);
  const std::span<const CurvePoint> drawn = xfer_drawn(routes, route);
  TargetAccumulator& acc = plan.target_state[j];

  if (routes.targets[j].sample_accurate) {
    // The transfer runs once per sample here, so smoothing advances by one sample's time instead
    // of the caller's dt.
    const float step = 1.0f / plan.sample_rate;
    ControlLanes out{};
    const bool smoothed = route.smooth_rise > 0.0f || route.smooth_fall > 0.0f;
    if (!smoothed && input.source_lanes == nullptr && input.second_lanes == nullptr && input.via_lanes == nullptr) {
      // Unsmoothed, the transfer is a function of its inputs alone, and
      // they hold for the period.
      out.fill(route_transfer(route, input.source, input.second, input.via, flags, value, reset, step, drawn) * depth);
    } else {
      for (std::size_t i = 0; i < kControlPeriod; ++i) {
        const float x = input.source_lanes != nullptr ? (*input.source_lanes)[i] : input.source;
        const float s = input.second_lanes != nullptr ? (*input.second_lanes)[i] : input.second;
        const float v = input.via_lanes != nullptr ? (*input.via_lanes)[i] : input.via;
        // Only the first sample may reset; resetting on each would cancel the smoothing.
        out[i] = route_transfer(route, x, s, v, flags, value, reset && i == 0, step, drawn) * depth;
      }
    }
    // The cached lanes are already scaled by depth. Returning here leaves the target's sums and
    // flags untouched.
    if (cache) {
      plan.route_cache[index] = out;
      return;
    }
    ControlLanes& sum = plan.target_samples[j];
    // The first route overwrites and later ones add, which is why reset_accumulators can leave old
    // samples in place.
    if (!acc.samples_touched) {
      sum = out;
      acc.samples_touched = true;
    } else {
      for (std::size_t i = 0; i < kControlPeriod; ++i) sum[i] += out[i];
    }
    return;
  }

  const float out =
      route_transfer(route, input.source, input.second, input.via, flags, value, reset, dt, drawn) * depth;
  if (cache) {
    // Repeats the block value in every lane, so the cache has one layout for both kinds of target.
    plan.route_cache[index].fill(out);
    return;
  }
  if (!acc.block_touched) {
    acc.block_sum = out;
    acc.block_touched = true;
  } else {
    acc.block_sum += out;
  }
}

// Sums are left stale on purpose; with the flags cleared, the next contribution replaces them. The
// cached base position also survives, so an unchanged base isn't converted again.
void reset_accumulators(ModPlan& plan, const CompiledRoutes& routes) {
  const std::size_t count = std::min(routes.targets.size(), kTargetStateCount);
  for (std::size_t j = 0; j < count; ++j) {
    TargetAccumulator& acc = plan.target_state[j];
    acc.block_touched = false;
    acc.samples_touched = false;
    acc.spread_touched = false;
  }
  for (std::size_t k = 0; k < kLfoCount; ++k) {
    if (routes.lfo_point_targets[k].empty()) continue;
    LfoPointBlock& block = plan.lfo_points[k];
    block.live = false;
    for (const std::uint16_t t : routes.lfo_point_targets[k]) {
      if (t >= routes.targets.size() || routes.targets[t].b >= kMaxCurvePoints) continue;
      // Both coordinates are zeroed although a target writes just one, so a point with only a dx
      // route reads a dy of 0.
      block.dx[routes.targets[t].b] = 0.0f;
      block.dy[routes.targets[t].b] = 0.0f;
    }
  }
  for (std::size_t k = 0; k < kEnvelopeCount; ++k) {
    if (routes.env_stage_targets[k].empty()) continue;
    EnvStageBlock& block = plan.env_stages[k];
    block.live = false;
    for (const std::uint16_t t : routes.env_stage_targets[k]) {
      if (t >= routes.targets.size() || routes.targets[t].b >= kMaxEnvStages) continue;
      block.time[routes.targets[t].b] = 0.0f;
      block.level[routes.targets[t].b] = 0.0f;
    }
  }
}

// Modulation is added in control position, not in plain units, so an offset follows the
// parameter's law. A row that no route touched gets no write, and the layer keeps what it had.
void apply_target(ModPlan& plan, const MatrixTarget& target, std::size_t index, float base, BankLayer& layer,
                  bool spread) {
  if (index >= kTargetStateCount) return;
  TargetAccumulator& acc = plan.target_state[index];
  if (target.kind != TargetKind::Row) {
    xfer_apply_drawn(plan, target, acc);
    return;
  }
  const float c = base;
  const ParamLaw law = xfer_law(target);

  if (target.sample_accurate) {
    if (acc.samples_touched) {
      const double u0 = xfer_position(acc, target, c);
      float m = c;
      // An in-range base skips the trip through the law and back, which could alter it by
      // rounding.
      if (!xfer_in_range(target, c)) {
        m = static_cast<float>(
            unit_to_plain(law, plain_to_unit(law, c, target.min, target.max), target.min, target.max));
      }
      m = xfer_round(target, m);
      const ControlLanes& sum = plan.target_samples[index];
      SeriesLanes positions;
      for (std::size_t i = 0; i < kControlPeriod; ++i) positions[i] = sum[i] + u0;
      ControlLanes lanes;
      xfer_unit_to_plain_lanes(target, positions, lanes);
      for (std::size_t i = 0; i < kControlPeriod; ++i) {
        // A lane with a sum of exactly zero takes the base itself, so an idle route leaves the
        // parameter unchanged.
        if (!(sum[i] != 0.0f || std::isnan(sum[i]))) lanes[i] = m;
      }
      layer.write_samples(target.row, lanes);
    }
  } else if (acc.block_touched) {
    const float g = acc.block_sum;
    float value = c;
    // Zero modulation of an in-range base likewise writes the base as it is.
    if (g != 0.0f || !xfer_in_range(target, c)) value = target_unit_to_plain(target, g + xfer_position(acc, target, c));
    layer.write(target.row, xfer_round(target, value));
  }

  // The spread value starts from the base plus any block modulation, then adds spread_sum in
  // control position. Discrete targets take no spread.
  if (!spread || !acc.spread_touched || target.discrete) return;
  float v = c;
  if (acc.block_touched && (acc.block_sum != 0.0f || !xfer_in_range(target, c))) {
    v = target_unit_to_plain(target, acc.block_sum + xfer_position(acc, target, c));
  }
  if (acc.spread_sum != 0.0f || !xfer_in_range(target, v)) {
    // The sum can leave the range, so it is held to 0..1: 0.9 plus 0.3 gives 1.
    const double p = plain_to_unit(law, v, target.min, target.max) + acc.spread_sum;
    v = static_cast<float>(unit_to_plain(law, std::min(std::max(p, 0.0), 1.0), target.min, target.max));
  }
  layer.add_spread(target.row, v);
}

// Single-value counterpart of xfer_unit_to_plain_lanes. Both use xfer_log_fixed and
// xfer_log_value, so a change to the logarithmic rules there reaches both.
float target_unit_to_plain(const MatrixTarget& target, double position) {
  const ParamLaw law = xfer_law(target);
  const bool logarithmic = law == ParamLaw::Log || law == ParamLaw::LogOff;
  if (!(target.span > 0.0) || !logarithmic) {
    return static_cast<float>(unit_to_plain(law, position, target.min, target.max));
  }
  float fixed = 0.0f;
  double exponent = 0.0;
  // The call fills `fixed` and `exponent` before either branch reads them, and the power is
  // computed only for an unsettled position.
  return xfer_log_fixed(law, target, position, fixed, exponent) ? fixed : xfer_log_value(target, exp2_series(exponent));
}

}  // namespace pellam
