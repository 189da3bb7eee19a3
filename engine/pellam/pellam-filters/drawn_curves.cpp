#include "engine/pellam/pellam-filters/drawn_curves.h"

#include <algorithm>
#include <cmath>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

double drawn_curve_value(std::span<const CurvePoint> points, double position) {
  if (points.empty()) return 2.0 * position - 1.0;
  if (position <= points[0].t) return points[0].l;
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const CurvePoint& a = points[k];
    const CurvePoint& b = points[k + 1];
    if (!(position <= b.t)) continue;
    const double width = static_cast<double>(b.t) - static_cast<double>(a.t);
    const double e = width > 0.0 ? (position - static_cast<double>(a.t)) / width : 1.0;
    const double rise = static_cast<double>(b.l) - static_cast<double>(a.l);
    if (e > 0.0 && e < 1.0 && a.c != 0.0f) {
      // e^(4^c). A NaN curve value is not 0 and passes the bounds as NaN;
      // exp2_series(NaN) is 0, so the segment stands at its end level.
      const double c = std::min(std::max(static_cast<double>(a.c), -1.0), 1.0);
      return static_cast<double>(a.l) + rise * exp2_series(log2_series(e) * exp2_series(2.0 * c));
    }
    return static_cast<double>(a.l) + rise * std::min(std::max(e, 0.0), 1.0);
  }
  return points.back().l;
}

std::vector<float> drawn_wave_table(std::span<const CurvePoint> points) {
  std::vector<float> table(kDrawnWaveTableSize);
  const double last = static_cast<double>(kDrawnWaveTableSize - 1);
  if (points.size() < 2) {
    for (std::size_t i = 0; i + 1 < kDrawnWaveTableSize; ++i) {
      table[i] = static_cast<float>(2.0 * (static_cast<double>(i) / last) - 1.0);
    }
    table.back() = 1.0f;
    return table;
  }
  for (std::size_t i = 0; i < kDrawnWaveTableSize; ++i) {
    const double v = drawn_curve_value(points, static_cast<double>(i) / last);
    // A remap table feeds audio, so a NaN level drawn into the Sound must
    // not reach it.
    table[i] = std::isnan(v) ? 0.0f : static_cast<float>(std::min(std::max(v, -1.0), 1.0));
  }
  return table;
}

}  // namespace pellam
