/*
 * Converts between a parameter's plain value and its position in [0, 1], under a linear,
 * logarithmic, decibel or log-off law. Both directions clamp the position and share the same floor
 * constant, so a change to one law's formula has to be mirrored in the other direction.
 */
#include "engine/pellam/pellam-dsp/param_law.h"

#include <cmath>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {
namespace {

// Positions at or below this on a decibel or log-off row stand for the floor
// of the range; the law runs from here to 1.
constexpr double kLawFloorPosition = 0.01;

double clamp_position(double p) {
  // NaN fails both comparisons below and would pass through unclamped.
  if (std::isnan(p)) return 0.0;
  return p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
}

// min * (max/min)^p, held to [min, max] against the last bit of the series.
double log_between(double p, double min, double max) {
  const double y = exp2_series(log2_series(max / min) * p) * min;
  if (y < min) return min;
  if (y > max) return max;
  return y;
}

double raw_position(ParamLaw law, double v, double min, double max) {
  switch (law) {
    case ParamLaw::Log:
      // Written as a negation so that NaN in any operand also gives 0.
      if (!(v > min && min > 0.0 && min < max)) return 0.0;
      return log2_series(v / min) / log2_series(max / min);
    case ParamLaw::Decibel:
      if (std::isnan(v) || v <= -144.0 || v <= min) return 0.0;
      if (std::isnan(max) || max <= -60.0) return 1.0;
      // With max = 12, v = -24 gives 36 * 0.99 / 72 + 0.01 = 0.505, which unit_to_plain turns back
      // into -24.
      return ((v < -60.0 ? -60.0 : v) + 60.0) * 0.99 / (max + 60.0) + kLawFloorPosition;
    case ParamLaw::LogOff:
      if (!(v > 0.0 && min > 0.0 && min < max)) return 0.0;
      // The minimum sits at 0.01, not 0, because position 0 stands for a plain value of 0.
      if (v <= min) return kLawFloorPosition;
      return log2_series(v / min) * 0.99 / log2_series(max / min) + kLawFloorPosition;
    case ParamLaw::Linear:
    default:
      return min < max ? (v - min) / (max - min) : 0.0;
  }
}

}  // namespace

double plain_to_unit(ParamLaw law, double value, double min, double max) {
  // The raw laws can overshoot: a decibel value of 24 with max = 12 gives 1.165, held to 1 here.
  return clamp_position(raw_position(law, value, min, max));
}

double unit_to_plain(ParamLaw law, double position, double min, double max) {
  const double p = clamp_position(position);
  switch (law) {
    case ParamLaw::Log:
      if (min > 0.0 && max > min) return log_between(p, min, max);
      return min;
    case ParamLaw::Decibel: {
      if (p <= 0.0) return min < -144.0 ? -144.0 : min;
      if (p <= kLawFloorPosition) return -60.0;
      const double y = (max + 60.0) * ((p - kLawFloorPosition) / 0.99) - 60.0;
      // When max is below -60 the line slopes down towards it, so this returns max.
      return max < y ? max : y;
    }
    case ParamLaw::LogOff:
      if (p <= 0.0) return 0.0;
      if (min <= 0.0 || max <= min || p <= kLawFloorPosition) return min;
      return log_between((p - kLawFloorPosition) / 0.99, min, max);
    case ParamLaw::Linear:
    default:
      return (max - min) * p + min;
  }
}

}  // namespace pellam
