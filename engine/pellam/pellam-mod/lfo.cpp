#include "engine/pellam/pellam-mod/lfo.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-mod/curve_eval.h"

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

// NaN as 0.
float lfo_clamp(float v, float lo, float hi) {
  if (v != v) return 0.0f;
  return v < lo ? lo : (v > hi ? hi : v);
}

float lfo_drawn_value(const LfoInput& input, float f) {
  const LfoShape* shape = input.shape;
  if (shape == nullptr) return 0.0f;
  const std::size_t count = std::min<std::size_t>(shape->count, kMaxCurvePoints);
  const LfoPointBlock* block = input.points;
  if (block == nullptr || !block->live) return cycle_points_eval(std::span(shape->points.data(), count), f);

  // Offsets may push a point past its neighbours; holding each x at the one
  // before keeps the points sorted and inside the cycle.
  std::array<CurvePoint, kMaxCurvePoints> moved;
  float kept = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const CurvePoint& p = shape->points[i];
    float x = p.t + block->dx[i];
    if (x != x) x = p.t;
    kept = x >= kept ? std::min(x, kCycleXMax) : kept;
    float y = p.l + 2.0f * block->dy[i];
    if (y != y) y = p.l;
    moved[i] = CurvePoint{kept, lfo_clamp(y, -1.0f, 1.0f), p.c};
  }
  return cycle_points_eval(std::span(moved.data(), count), f);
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
      const float t = lfo_clamp(f, 0.0f, 1.0f);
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

float LfoState::advance(const LfoInput& input, double dt) {
  const LfoSettings& settings = input.settings;
  const double p0 = settings.phase;
  const double rate = input.rate;
  const bool was_started = started;

  double d = 0.0;
  if (was_started) {
    elapsed += dt;
    d = settings.trig == kLfoBar ? rate * input.bar_seconds + p0 : rate * dt + position;
  } else {
    started = true;
    current = lfo_draw(rng);
    next = lfo_draw(rng);
    if (settings.trig == kLfoFree) {
      d = rate * input.clock_seconds + p0;
    } else if (settings.trig == kLfoBar) {
      d = rate * input.bar_seconds + p0;
    } else {
      d = p0;
    }
    elapsed = 0.0;
    end = std::numeric_limits<double>::infinity();
    cycle = common::saturating_floor<std::int64_t>(d);
  }

  if (!std::isfinite(d)) {
    d = std::isfinite(p0) ? p0 : 0.0;
    cycle = common::saturating_floor<std::int64_t>(d);
  } else if (std::fabs(d) > kLfoWrapAbove) {
    cycle = 0;
    d = d - std::floor(d);
  }

  // A note that ended before its LFO's first step was released against the
  // previous note's phase, and the start then cleared the end: set it from
  // where this note starts, so an Envelope loop still finishes one cycle.
  if (!was_started && released) end = std::ceil(d);

  bool at_end = false;
  switch (settings.mode) {
    case kLfoOneShot:
      d = std::min(d, 1.0);
      at_end = d >= 1.0;
      break;
    case kLfoEnvelope:
      d = std::min(d, released ? 1.0 : 0.5);
      at_end = d >= 1.0;
      break;
    case kLfoEnvelopeLoop:
      if (released) {
        d = std::min(d, end);
        at_end = d >= end;
      }
      break;
    default:
      break;
  }
  position = d;

  if (settings.shape == kLfoSampleHold || settings.shape == kLfoSmoothRandom) {
    // At the end the phase is a whole number of cycles, which belongs to the
    // cycle just finished.
    const std::int64_t k = at_end ? std::max<std::int64_t>(common::saturating_ceil<std::int64_t>(d), 1) - 1
                                  : common::saturating_floor<std::int64_t>(d);
    if (k < cycle) {
      cycle = k;
    } else if (k > cycle) {
      const std::uint64_t gap = static_cast<std::uint64_t>(k) - static_cast<std::uint64_t>(cycle);
      for (std::uint64_t n = std::min(gap, kLfoMaxDraws); n > 0; --n) {
        current = next;
        next = lfo_draw(rng);
      }
      cycle = k;
    }
  }

  float f = kLfoLastPhase;
  if (!at_end) {
    const double r = d - std::floor(d);
    f = r >= kLfoRoundsToOne ? kLfoLastPhase : static_cast<float>(r);
  }

  float v = lfo_shape_value(*this, input, f);

  const double fade = settings.fade;
  if (fade > 0.0 && elapsed < fade) v = static_cast<float>(elapsed / fade) * v;

  const double smooth = settings.smooth;
  if (dt > 0.0 && was_started && smooth > 0.0 && std::isfinite(output)) {
    if (dt != smooth_dt || smooth != smooth_time) {
      smooth_dt = dt;
      smooth_time = smooth;
      smooth_factor = 1.0 - exp2_series(-kLfoLog2E * dt / smooth);
    }
    v = static_cast<float>(output + (static_cast<double>(v) - output) * smooth_factor);
  }

  output = v;
  return v;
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
    s = lfo_clamp(g, 0.0f, 1.0f);
  } else {
    const float c = lfo_clamp(from->c, -1.0f, 1.0f);
    s = bend_fraction(g, c);
  }
  return from->l + (to->l - from->l) * s;
}

}  // namespace pellam
