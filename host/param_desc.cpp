/*
 * Looks up parameter rows and converts values between a row's own range and the normalised 0 to 1.
 * Both conversions and normalize_params pass through param_clamp, which holds the rules per kind;
 * param_value_text and param_pairs take values as given.
 */
#include "host/param_desc.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"

namespace host {
namespace {

// Not std::clamp: a NaN default must come through rather than trip its
// precondition.
double clamp_to(double value, double low, double high) {
  // The argument order matters: with NaN as the first argument, std::max and std::min return it,
  // while swapped they would return the bound.
  return std::min(std::max(value, low), high);
}

// Index and id must agree, so a table out of id order gives null and the conversions answer 0.0.
const ParamDesc* valid_row(std::span<const ParamDesc> rows, std::uint32_t index) {
  if (index >= rows.size() || rows[index].id != index) return nullptr;
  return &rows[index];
}

}  // namespace

const ParamDesc* find_param_row(std::span<const ParamDesc> rows, std::string_view key) {
  for (const ParamDesc& row : rows) {
    if (row.key == key) {
      return &row;
    }
  }
  return nullptr;
}

double param_clamp(const ParamDesc& row, double value) {
  // Infinities also become the default, not the nearest bound.
  const double x = std::isfinite(value) ? value : row.default_value;
  switch (row.kind) {
    case ParamKind::Toggle:
      return x >= 0.5 ? 1.0 : 0.0;
    case ParamKind::Choice:
      // std::round takes halves away from zero.
      return clamp_to(common::round_half_away(x), row.min, row.max);
    case ParamKind::Continuous:
      break;
  }
  return clamp_to(x, row.min, row.max);
}

std::string param_value_text(const ParamDesc& row, double plain) {
  if (row.to_text) return row.to_text(plain);
  return std::to_string(plain);
}

double param_to_normalized(std::span<const ParamDesc> rows, std::uint32_t index, double plain) {
  const ParamDesc* row = valid_row(rows, index);
  // Written negated so that NaN bounds are caught along with an empty range, which would divide by
  // zero.
  if (row == nullptr || !(row->min < row->max)) return 0.0;
  return (param_clamp(*row, plain) - row->min) / (row->max - row->min);
}

double param_from_normalized(std::span<const ParamDesc> rows, std::uint32_t index,
                             double normalized) {
  const ParamDesc* row = valid_row(rows, index);
  if (row == nullptr) return 0.0;
  const double t = std::isfinite(normalized) ? clamp_to(normalized, 0.0, 1.0) : 0.0;
  // A Choice from 0 to 4 at 0.4 gives 1.6, then 2, which normalises back to 0.5.
  return param_clamp(*row, row->min + (row->max - row->min) * t);
}

std::map<std::string, double> normalize_params(std::span<const ParamDesc> rows,
                                               const std::map<std::string, double>& params) {
  std::map<std::string, double> out;
  // The rows decide the result: unknown keys are dropped, missing ones get the default.
  for (const ParamDesc& row : rows) {
    const auto given = params.find(row.key);
    const double value = given != params.end() ? given->second : row.default_value;
    out.insert_or_assign(row.key, param_clamp(row, value));
  }
  return out;
}

std::vector<std::pair<std::string, double>> param_pairs(
    std::span<const ParamDesc> rows, const std::map<std::string, double>& params) {
  std::vector<std::pair<std::string, double>> out;
  out.reserve(rows.size());
  for (const ParamDesc& row : rows) {
    const auto given = params.find(row.key);
    // Not clamped, and in row order, unlike normalize_params.
    out.emplace_back(row.key, given != params.end() ? given->second : row.default_value);
  }
  return out;
}

}  // namespace host
