#include "engine/pellam/pellam-mod/lfo.h"

#include <algorithm>
#include <cmath>

#include "engine/pellam/pellam-core/clamp.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-mod/curve_eval.h"
#include "engine/pellam/pellam-dsp/series_lanes.h"

namespace pellam {

namespace {

// The last f32 phase below 1: where a finished LFO holds, and where a phase
// that would round up to 1 in f32 is kept instead.
constexpr float kLfoLastPhase = 0.99999994f;
constexpr double kLfoRoundsToOne = 0.9999999701976776;
// log2 e as an f32, so the smoothing factor is the same in every build.
constexpr double kLfoLog2E = 1.4426950216293335;
// Beyond this many cycles an f64 phase keeps too few fraction bits.
constexpr double kLfoWrapAbove = 1e9;
// A step that skips many cycles draws only for the last this many, so a
// long jump costs no more than a short one.
constexpr std::uint64_t kLfoMaxDraws = 16;

float lfo_draw(std::uint64_t& rng) { return static_cast<float>(draw_bipolar(rng)); }

// The drawn cycle's points as the live offsets move them, in `moved` when
// they move.
std::span<const CurvePoint> lfo_drawn_points(const LfoInput& input,
                                             std::array<CurvePoint, kMaxCurvePoints>& moved) {
  const LfoShape* shape = input.shape;
  if (shape == nullptr) return {};
  const std::size_t count = std::min<std::size_t>(shape->count, kMaxCurvePoints);
  const LfoPointBlock* block = input.points;
  if (block == nullptr || !block->live) return std::span(shape->points.data(), count);

  // Offsets may push a point past its neighbours; holding each x at the one
  // before keeps the points sorted and inside the cycle.
  float kept = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const CurvePoint& p = shape->points[i];
    float x = p.t + block->dx[i];
    if (x != x) x = p.t;
    kept = x >= kept ? std::min(x, kCycleXMax) : kept;
    float y = p.l + 2.0f * block->dy[i];
    if (y != y) y = p.l;
    moved[i] = CurvePoint{kept, clamp_or(y, -1.0f, 1.0f, 0.0f), p.c};
  }
  return std::span(moved.data(), count);
}

float lfo_drawn_value(const LfoInput& input, float f) {
  if (input.shape == nullptr) return 0.0f;
  if (input.points == nullptr || !input.points->live) {
    return cycle_points_eval(std::span(input.shape->points.data(),
                                       std::min<std::size_t>(input.shape->count, kMaxCurvePoints)),
                             f);
  }
  // Only here: the points are set up (and so cleared) on every call.
  std::array<CurvePoint, kMaxCurvePoints> moved;
  return cycle_points_eval(lfo_drawn_points(input, moved), f);
}

float lfo_shape_value(const LfoState& state, const LfoInput& input, float f) {
  switch (input.settings.shape) {
    case kLfoSine:
      return sin_turns_f32(f);
    case kLfoTriangle: {
      float u = f + 0.25f;
      u = u - std::floor(u);
      return 1.0f - 4.0f * std::fabs(u - 0.5f);
    }
    case kLfoSaw:
      return 2.0f * f - 1.0f;
    case kLfoRamp:
      return 1.0f - 2.0f * f;
    case kLfoSquare:
      return f < 0.5f ? 1.0f : -1.0f;
    case kLfoSampleHold:
      return state.current;
    case kLfoSmoothRandom: {
      const float t = clamp_or(f, 0.0f, 1.0f, 0.0f);
      return state.current + (state.next - state.current) * (3.0f - 2.0f * t) * (t * t);
    }
    default:
      return lfo_drawn_value(input, f);
  }
}

}  // namespace

void LfoState::restart() {
  started = false;
  released = false;
  elapsed = 0.0;
  end = std::numeric_limits<double>::infinity();
}

void LfoState::release() {
  if (released) return;
  released = true;
  end = std::ceil(position);
}

namespace {

// Everything of a step up to the phase within the cycle, which it returns:
// none of it reads the output, so a period's values can be worked out
// after their phases.
inline float lfo_move(LfoState& state, const LfoInput& input, double dt) {
  const LfoSettings& settings = input.settings;
  const double p0 = settings.phase;
  const double rate = input.rate;
  const bool was_started = state.started;

  double d = 0.0;
  if (was_started) {
    state.elapsed += dt;
    d = settings.trig == kLfoBar ? rate * input.bar_seconds + p0 : rate * dt + state.position;
  } else {
    state.started = true;
    state.current = lfo_draw(state.rng);
    state.next = lfo_draw(state.rng);
    if (settings.trig == kLfoFree) {
      d = rate * input.clock_seconds + p0;
    } else if (settings.trig == kLfoBar) {
      d = rate * input.bar_seconds + p0;
    } else {
      d = p0;
    }
    state.elapsed = 0.0;
    state.end = std::numeric_limits<double>::infinity();
    state.cycle = common::saturating_floor<std::int64_t>(d);
  }

  if (!std::isfinite(d)) {
    d = std::isfinite(p0) ? p0 : 0.0;
    state.cycle = common::saturating_floor<std::int64_t>(d);
  } else if (std::fabs(d) > kLfoWrapAbove) {
    state.cycle = 0;
    d = d - std::floor(d);
  }

  // A note that ended before its LFO's first step was released against the
  // previous note's phase, and the start then cleared the end: set it from
  // where this note starts, so an Envelope loop still finishes one cycle.
  if (!was_started && state.released) state.end = std::ceil(d);

  bool at_end = false;
  switch (settings.mode) {
    case kLfoOneShot:
      d = std::min(d, 1.0);
      at_end = d >= 1.0;
      break;
    case kLfoEnvelope:
      d = std::min(d, state.released ? 1.0 : 0.5);
      at_end = d >= 1.0;
      break;
    case kLfoEnvelopeLoop:
      if (state.released) {
        d = std::min(d, state.end);
        at_end = d >= state.end;
      }
      break;
    default:
      break;
  }
  state.position = d;

  if (settings.shape == kLfoSampleHold || settings.shape == kLfoSmoothRandom) {
    // At the end the phase is a whole number of cycles, which belongs to the
    // cycle just finished.
    const std::int64_t k = at_end ? std::max<std::int64_t>(common::saturating_ceil<std::int64_t>(d), 1) - 1
                                  : common::saturating_floor<std::int64_t>(d);
    if (k < state.cycle) {
      state.cycle = k;
    } else if (k > state.cycle) {
      const std::uint64_t gap = static_cast<std::uint64_t>(k) - static_cast<std::uint64_t>(state.cycle);
      for (std::uint64_t n = std::min(gap, kLfoMaxDraws); n > 0; --n) {
        state.current = state.next;
        state.next = lfo_draw(state.rng);
      }
      state.cycle = k;
    }
  }

  if (at_end) return kLfoLastPhase;
  const double r = d - std::floor(d);
  return r >= kLfoRoundsToOne ? kLfoLastPhase : static_cast<float>(r);
}

// Fade-in and smoothing on the shape's value v; `elapsed` is the state's
// as the step left it.
inline float lfo_finish(LfoState& state, const LfoSettings& settings, double dt, bool was_started, double elapsed,
                 float v) {
  const double fade = settings.fade;
  if (fade > 0.0 && elapsed < fade) v = static_cast<float>(elapsed / fade) * v;

  const double smooth = settings.smooth;
  if (dt > 0.0 && was_started && smooth > 0.0 && std::isfinite(state.output)) {
    if (dt != state.smooth_dt || smooth != state.smooth_time) {
      state.smooth_dt = dt;
      state.smooth_time = smooth;
      state.smooth_factor = 1.0 - exp2_series(-kLfoLog2E * dt / smooth);
    }
    v = static_cast<float>(state.output + (static_cast<double>(v) - state.output) * state.smooth_factor);
  }

  state.output = v;
  return v;
}

}  // namespace

float LfoState::advance(const LfoInput& input, double dt) {
  const bool was_started = started;
  const float f = lfo_move(*this, input, dt);
  return lfo_finish(*this, input.settings, dt, was_started, elapsed, lfo_shape_value(*this, input, f));
}

void LfoState::advance_lanes(const LfoInput& input, double dt, double step, ControlLanes& lanes) {
  lanes[0] = advance(input, dt);

  const LfoSettings& settings = input.settings;
  LfoState copy = *this;
  LfoInput shifted = input;
  if (settings.shape != kLfoSine && settings.shape != kLfoDrawn) {
    // Cheap shapes: nothing to share or to work out side by side.
    for (std::size_t i = 1; i < kControlPeriod; ++i) {
      const double shift = static_cast<double>(i) * step;
      shifted.bar_seconds = input.bar_seconds + shift;
      shifted.clock_seconds = input.clock_seconds + shift;
      lanes[i] = copy.advance(shifted, step);
    }
    return;
  }
  // The sine's series and the drawn cycle's moved points are the costly
  // parts: the phases come first, then the sines side by side, or the
  // values from points moved once for the period.
  std::array<CurvePoint, kMaxCurvePoints> moved;
  const std::span<const CurvePoint> drawn =
      settings.shape == kLfoDrawn ? lfo_drawn_points(input, moved) : std::span<const CurvePoint>{};
  ControlLanes phases{};
  ControlLanes values{};
  std::array<double, kControlPeriod> elapsed_at{};
  std::uint32_t was_started = 0;
  for (std::size_t i = 1; i < kControlPeriod; ++i) {
    const double shift = static_cast<double>(i) * step;
    shifted.bar_seconds = input.bar_seconds + shift;
    shifted.clock_seconds = input.clock_seconds + shift;
    if (copy.started) was_started |= std::uint32_t{1} << i;
    phases[i] = lfo_move(copy, shifted, step);
    elapsed_at[i] = copy.elapsed;
    if (settings.shape == kLfoDrawn) values[i] = input.shape == nullptr ? 0.0f : cycle_points_eval(drawn, phases[i]);
  }
  if (settings.shape == kLfoSine) sin_turns_f32_lanes(phases, values);
  for (std::size_t i = 1; i < kControlPeriod; ++i) {
    lanes[i] = lfo_finish(copy, settings, step, (was_started >> i & 1u) != 0, elapsed_at[i], values[i]);
  }
}

float cycle_points_eval(std::span<const CurvePoint> points, float x) {
  const std::size_t count = points.size();
  if (count == 0) return 0.0f;
  if (count == 1) return points[0].l;
  if (x != x) x = 0.0f;

  const CurvePoint& first = points[0];
  const CurvePoint& last = points[count - 1];
  const CurvePoint* from = &last;
  const CurvePoint* to = &first;
  float g = 1.0f;
  if (x >= last.t || x < first.t) {
    const float width = first.t + 1.0f - last.t;
    if (width > 0.0f) g = (x >= last.t ? x - last.t : x + 1.0f - last.t) / width;
  } else {
    std::size_t i = 0;
    while (i + 2 < count && !(x < points[i + 1].t)) ++i;
    from = &points[i];
    to = &points[i + 1];
    const float width = to->t - from->t;
    if (width > 0.0f) g = (x - from->t) / width;
  }

  float s = 0.0f;
  if (g >= 1.0f || g <= 0.0f || from->c == 0.0f) {
    s = clamp_or(g, 0.0f, 1.0f, 0.0f);
  } else {
    const float c = clamp_or(from->c, -1.0f, 1.0f, 0.0f);
    s = bend_fraction(g, c);
  }
  return from->l + (to->l - from->l) * s;
}

}  // namespace pellam
