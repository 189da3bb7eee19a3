/*
 * Maps plain parameter values to single-precision positions from 0 to 1, linearly or along a
 * product's curve, and finds the rows on which two value maps differ after that rounding. The
 * curve path clamps with clamp_for_curve, then places the result with plain_to_normalized; a null
 * table or a row id past the curves falls back to the linear form. A difference too small to
 * change the float is not reported.
 */
#include "host/param_normalized.h"

#include <algorithm>
#include <cmath>

namespace host {

float normalized_for_param(const ParamDesc& row, double value) {
  // Equal bounds could otherwise divide zero by zero, and the NaN would count as a change in each
  // comparison.
  if (row.min >= row.max) {
    return 0.0f;
  }
  const double clamped = param_clamp(row, value);
  return static_cast<float>((clamped - row.min) / (row.max - row.min));
}

std::vector<std::uint32_t> changed_param_indices(std::span<const ParamDesc> rows,
                                                 const std::map<std::string, double>& a,
                                                 const std::map<std::string, double>& b) {
  return changed_param_indices(rows, nullptr, a, b);
}

namespace {

// The decibel curve's floor: at or below it a level is silence.
constexpr double kDecibelFloor = -144.0;
// Below this a decibel curve runs flat at its first step.
constexpr double kDecibelKnee = -60.0;
// The position of the first step above off on the decibel and off curves.
constexpr double kFirstStep = 0.01;

const CurveRecord* curve_of(const ProductTable& table, const ParamDesc& row) {
  const std::span<const CurveRecord> curves = table.curves();
  // Curves are looked up by row id, not by the row's place in a span; the pointer refers to the
  // table's own record.
  return row.id < curves.size() ? &curves[row.id] : nullptr;
}

}  // namespace

double plain_to_normalized(CurveKind kind, double value, double min, double max) {
  double t = 0.0;
  switch (kind) {
    case CurveKind::Linear:
      t = min >= max ? 0.0 : (value - min) / (max - min);
      break;
    case CurveKind::Logarithmic:
      // With min 20, max 20000 and value 200 this is log(10) / log(1000), a third. NaN fails the
      // first test and gives 0.
      t = value > min && min > 0.0 && min < max ? std::log(value / min) / std::log(max / min) : 0.0;
      break;
    case CurveKind::Decibel:
      if (std::isnan(value) || value <= kDecibelFloor || value <= min) {
        t = 0.0;
      } else if (max <= kDecibelKnee) {
        // A range ending at or below the knee would make the divisor below zero or negative.
        t = 1.0;
      } else {
        // With max 0, a value of -30 gives 0.01 + 0.99 * 30 / 60 = 0.505, and -100 is raised to
        // -60 and gives 0.01.
        t = kFirstStep + (1.0 - kFirstStep) * (std::max(value, kDecibelKnee) - kDecibelKnee) / (max - kDecibelKnee);
      }
      break;
    case CurveKind::LogarithmicWithOff:
      if (!(value > 0.0 && min > 0.0 && min < max)) {
        t = 0.0;
      } else if (value <= min) {
        // The lowest audible value stays apart from off, which is 0.
        t = kFirstStep;
      } else {
        t = kFirstStep + (1.0 - kFirstStep) * std::log(value / min) / std::log(max / min);
      }
      break;
  }
  // std::clamp would let NaN through, so it is caught first.
  if (std::isnan(t)) return 0.0;
  return std::clamp(t, 0.0, 1.0);
}

double clamp_for_curve(const ProductTable& table, const ParamDesc& row, double value) {
  const CurveRecord* curve = curve_of(table, row);
  if (curve == nullptr) return param_clamp(row, value);
  // Must precede param_clamp, which would raise the value to row.min where that lies higher.
  if (curve->kind == CurveKind::Decibel && std::isfinite(value) && value <= kDecibelFloor) return kDecibelFloor;
  // Negative infinity is not off: it goes on to param_clamp and takes the row's default.
  if (curve->kind == CurveKind::LogarithmicWithOff && (value == 0.0 || (std::isfinite(value) && value < 0.0))) {
    return 0.0;
  }
  return param_clamp(row, value);
}

float normalized_for_param(const ProductTable* table, const ParamDesc& row, double value) {
  if (table != nullptr) {
    if (const CurveRecord* curve = curve_of(*table, row)) {
      const double v = clamp_for_curve(*table, row, value);
      return static_cast<float>(plain_to_normalized(curve->kind, v, row.min, row.max));
    }
  }
  return normalized_for_param(row, value);
}

std::vector<std::uint32_t> changed_param_indices(std::span<const ParamDesc> rows, const ProductTable* table,
                                                 const std::map<std::string, double>& a,
                                                 const std::map<std::string, double>& b) {
  std::vector<std::uint32_t> changed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ParamDesc& row = rows[i];
    const auto value_in = [&row](const std::map<std::string, double>& params) {
      const auto it = params.find(row.key);
      return it != params.end() ? it->second : row.default_value;
    };
    const float x = normalized_for_param(table, row, value_in(a));
    const float y = normalized_for_param(table, row, value_in(b));
    if (x != y || std::isnan(x) || std::isnan(y)) {
      // This is the position in `rows`; it equals the id used for the curve only while ids match
      // indices.
      changed.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return changed;
}

}  // namespace host
