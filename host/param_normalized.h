#pragma once
// A parameter's value as the host sees it, rounded to single precision: two
// values are the same change for the host when these agree.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "host/param_desc.h"
#include "host/product_table.h"

namespace host {

// (param_clamp(value) - min) / (max - min) as a float; 0 when min >= max.
float normalized_for_param(const ParamDesc& row, double value);

// The table positions of the rows whose values differ between two maps as
// the host sees them (a missing key reads as the row's default; NaN always
// differs), in table order.
std::vector<std::uint32_t> changed_param_indices(std::span<const ParamDesc> rows,
                                                 const std::map<std::string, double>& a,
                                                 const std::map<std::string, double>& b);

// ---- with the product's curve table ----

// A plain value's position in 0 to 1 on a curve of the kind; NaN gives 0.
double plain_to_normalized(CurveKind kind, double value, double min, double max);

// param_clamp, except that a decibel curve keeps its floor of -144 for any
// finite value at or below it, and a logarithmic curve with an off position
// takes 0 and negative values as off (0). A row beyond the curve table is
// clamped plainly.
double clamp_for_curve(const ProductTable& table, const ParamDesc& row, double value);

// With a table that has a curve for the row: clamp_for_curve, then the
// curve's position; otherwise the linear form above.
float normalized_for_param(const ProductTable* table, const ParamDesc& row, double value);

std::vector<std::uint32_t> changed_param_indices(std::span<const ParamDesc> rows, const ProductTable* table,
                                                 const std::map<std::string, double>& a,
                                                 const std::map<std::string, double>& b);

}  // namespace host
