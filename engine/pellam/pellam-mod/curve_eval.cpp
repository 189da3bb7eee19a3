#include "engine/pellam/pellam-mod/curve_eval.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

float bend_fraction(float g, float bend) { return exp2_f32(log2_f32(g) * exp2_f32(2.0f * bend)); }

float curve_points_eval(std::span<const CurvePoint> points, float x) {
  if (points.empty()) return x;
  const CurvePoint& first = points.front();
  const CurvePoint& last = points.back();
  if (x <= first.t) return first.l;
  if (x >= last.t) return last.l;
  // Only a NaN position gets past both ends of a one-point curve.
  if (points.size() == 1) return first.l;

  const std::size_t last_index = points.size() - 1;
  std::size_t i = 0;
  while (i + 1 != last_index && x >= points[i + 1].t) ++i;
  const CurvePoint& p0 = points[i];
  const CurvePoint& p1 = points[i + 1];

  const float span = p1.t - p0.t;
  float g = span > 0.0f ? (x - p0.t) / span : 1.0f;
  // A NaN bend is straight, bit for bit, rather than a power of 2^0.
  float bend = std::isnan(p0.c) ? 0.0f : p0.c;
  if (g > 0.0f && g < 1.0f && bend != 0.0f) {
    bend = std::min(std::max(bend, -1.0f), 1.0f);
    return p0.l + (p1.l - p0.l) * bend_fraction(g, bend);
  }
  // Written so that a NaN fraction (a NaN position) lands on 0.
  g = g > 0.0f ? std::min(g, 1.0f) : 0.0f;
  return p0.l + (p1.l - p0.l) * g;
}

}  // namespace pellam
