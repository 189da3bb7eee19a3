#include "engine/pellam/pellam-engines/analogue_core.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace pellam {
namespace {

// The last phase a warp or a wave is read at below the wrap.
constexpr double kOscBelowWrap = 0.9999999999;
// The latest fraction of a sample an insertion may sit at.
constexpr double kOscLatestTau = 0.999999;
// Corrections at wraps and corners: a shape can make the numerical slopes
// huge for one sample, and a residual that large would ring for 32 samples.
constexpr double kOscRampLimit = 2.0;

double osc_component_value(const WaveComponent& c, double o) {
  const double level = static_cast<double>(c.level);
  switch (c.kind) {
    case WaveKind::Triangle:
      return (o < 0.5 ? 4.0 * o - 1.0 : 3.0 - 4.0 * o) * level;
    case WaveKind::Saw:
      return (2.0 * o - 1.0) * level;
    case WaveKind::Pulse:
      return static_cast<double>(o >= 1.0 - c.width ? c.high : c.low) * level;
  }
  return 0.0;
}

double osc_component_slope(const WaveComponent& c, double o) {
  const double level = static_cast<double>(c.level);
  switch (c.kind) {
    case WaveKind::Triangle:
      return o < 0.5 ? 4.0 * level : -4.0 * level;
    case WaveKind::Saw:
      return 2.0 * level;
    case WaveKind::Pulse:
      return 0.0;
  }
  return 0.0;
}

double osc_fraction(double phase) { return phase - std::floor(phase); }

double osc_clamp_ramp(double height) { return std::min(std::max(height, -kOscRampLimit), kOscRampLimit); }

double osc_clamp_tau(double tau) { return std::min(std::max(tau, 0.0), kOscLatestTau); }

// With no warp and no offset a saw's one point lies at the wrap, which the
// wrap step corrects itself: there is nothing inside the cycle to search for.
bool osc_nothing_to_search(const WaveMix& mix, unsigned count, const ShapePlan& plan, double b0, double b1) {
  if (plan.identity != 1 || b0 != 0.0 || b1 != 0.0) return false;
  for (unsigned j = 0; j < components_in_use(count); ++j) {
    if (mix[j].level != 0.0f && mix[j].kind != WaveKind::Saw) return false;
  }
  return true;
}

}  // namespace

double mix_value(const WaveMix& mix, unsigned count, double phase) {
  const double o = osc_fraction(phase);
  double sum = osc_component_value(mix[0], o);
  if (count != 1) sum += osc_component_value(mix[1], o);
  return sum;
}

double mix_slope(const WaveMix& mix, unsigned count, double phase) {
  const double o = osc_fraction(phase);
  double sum = osc_component_slope(mix[0], o);
  if (count != 1) sum += osc_component_slope(mix[1], o);
  return sum;
}

void correct_components(BlepRing& ring, const BlepTable& table, const WaveMix& mix, unsigned count, float scale,
                        double phi0, double phi1, double span_start, double span_length) {
  if (phi1 == phi0) return;
  const double s = static_cast<double>(scale);
  std::array<CorrectionPoint, 4> points;
  std::size_t used = 0;
  for (unsigned j = 0; j < components_in_use(count); ++j) {
    const WaveComponent& c = mix[j];
    if (c.level == 0.0f) continue;
    const double level = static_cast<double>(c.level);
    switch (c.kind) {
      case WaveKind::Triangle:
        points[used++] = {0.0, 0.0, 8.0 * level * s};
        points[used++] = {0.5, 0.0, -8.0 * level * s};
        break;
      case WaveKind::Saw:
        points[used++] = {0.0, -2.0 * level * s, 0.0};
        break;
      case WaveKind::Pulse: {
        const double rise = level * (static_cast<double>(c.high) - static_cast<double>(c.low));
        points[used++] = {0.0, -rise * s, 0.0};
        points[used++] = {1.0 - c.width, rise * s, 0.0};
        break;
      }
    }
  }
  insert_crossings(ring, table, std::span<const CorrectionPoint>(points.data(), used), phi0, phi1, span_start,
                   span_length);
}

void AnalogueOsc::correct_span(BlepRing& ring, const BlepTable& table, const WaveMix& mix, unsigned count, float scale,
                               const ShapePlan& plan, double inc, double x0, double x1, double y0, double y1, double b0,
                               double b1, double span_start, double span_length) {
  if (plan.corner != 1 || !(x0 < x1) || !(x0 < plan.corner_at && plan.corner_at <= x1)) {
    correct_components(ring, table, mix, count, scale, y0, y1, span_start, span_length);
    return;
  }
  const double w = (plan.corner_at - x0) / (x1 - x0);
  const double yc = warp(plan, std::min(plan.corner_at, kOscBelowWrap)) + b0 + w * (b1 - b0);
  correct_components(ring, table, mix, count, scale, y0, yc, span_start, span_length * w);
  correct_components(ring, table, mix, count, scale, yc, y1, span_start + span_length * w, span_length * (1.0 - w));

  // The warp's own change of slope at the corner bends the wave there.
  const double at = warp(plan, std::min(plan.corner_at - 1e-9, kOscBelowWrap));
  double slopes = 0.0;
  for (unsigned j = 0; j < components_in_use(count); ++j) slopes += osc_component_slope(mix[j], osc_fraction(at));
  const double height = osc_clamp_ramp(static_cast<double>(static_cast<float>(inc * plan.corner_slope)) *
                                   static_cast<double>(scale) * slopes);
  if (height != 0.0) {
    insert_ramp(ring, table, static_cast<float>(height), osc_clamp_tau(1.0 - (span_start + span_length * w)));
  }
}

float AnalogueOsc::tick(double inc, const ShapePlan& plan, double phase_offset, const WaveMix& mix, unsigned count,
                        float scale, BlepRing& ring, const BlepTable& table, bool corrections, std::uint32_t& wraps) {
  const double delay = static_cast<double>(table.offset) * inc;

  if (!started) {
    // The first sample after a note-on has nothing before it to correct.
    started = true;
    const double x = phase;
    double ahead = x + delay;
    if (ahead >= 1.0) ahead -= 1.0;
    phase = ahead;
    warped = warp(plan, std::min(ahead, kOscBelowWrap)) + phase_offset;
    offset = phase_offset;
    return static_cast<float>(mix_value(mix, count, warp(plan, std::min(x, kOscBelowWrap)) + phase_offset));
  }

  const double x0 = phase;
  const double y0 = warped;
  const double b0 = offset;
  const double b1 = phase_offset;
  double x1 = x0 + inc;
  const bool search = corrections && !osc_nothing_to_search(mix, count, plan, b0, b1);
  double y1 = 0.0;

  if (x1 < 1.0) {
    y1 = warp(plan, x1) + b1;
    if (search) correct_span(ring, table, mix, count, scale, plan, inc, x0, x1, y0, y1, b0, b1, 0.0, 1.0);
  } else {
    ++wraps;
    x1 -= 1.0;
    if (x1 >= 1.0) x1 = 0.0;
    const double a = inc > 0.0 ? std::min(std::max((1.0 - x0) / inc, 0.0), 1.0) : 1.0;
    const double bw = b0 + a * (b1 - b0);
    const double yb = warp(plan, kOscBelowWrap) + bw;
    const double ya = warp(plan, 0.0) + bw;
    y1 = warp(plan, x1) + b1;
    if (corrections) {
      if (search) correct_span(ring, table, mix, count, scale, plan, inc, x0, 1.0, y0, yb, b0, bw, 0.0, a);
      const double tau = osc_clamp_tau(1.0 - a);
      const float jump =
          static_cast<float>((mix_value(mix, count, ya) - mix_value(mix, count, yb)) * static_cast<double>(scale));
      if (jump != 0.0f) insert_step(ring, table, jump, tau);
      // The identity plan's two numerical slopes, written out: the one-sided
      // difference below the wrap spans 0.9999 of a micro-cycle.
      double after = 1.0;
      double before = 0.9999;
      if (plan.identity != 1) {
        after = (warp(plan, 1e-6) - warp(plan, 0.0)) / 1e-6;
        before = (warp(plan, kOscBelowWrap) - warp(plan, 0.999999)) / 1e-6;
      }
      double bend = 0.0;
      for (unsigned j = 0; j < components_in_use(count); ++j) {
        bend += osc_component_slope(mix[j], osc_fraction(ya)) * after - osc_component_slope(mix[j], osc_fraction(yb)) * before;
      }
      const double height =
          osc_clamp_ramp(static_cast<double>(static_cast<float>(inc)) * bend * static_cast<double>(scale));
      if (height != 0.0) insert_ramp(ring, table, static_cast<float>(height), tau);
      if (search) correct_span(ring, table, mix, count, scale, plan, inc, 0.0, x1, ya, y1, bw, b1, a, 1.0 - a);
    }
  }

  phase = x1;
  warped = y1;
  offset = b1;
  double shown = x1 - delay;
  if (shown < 0.0) shown += 1.0;
  return static_cast<float>(mix_value(mix, count, warp(plan, std::min(shown, kOscBelowWrap)) + b1));
}

}  // namespace pellam
