#pragma once
// A parameter's value as the host sees it, rounded to single precision: two
// values are the same change for the host when these agree.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "host/param_desc.h"

namespace host {

// (param_clamp(value) - min) / (max - min) as a float; 0 when min >= max.
float normalized_for_param(const ParamDesc& row, double value);

// The table positions of the rows whose values differ between two maps as
// the host sees them (a missing key reads as the row's default; NaN always
// differs), in table order.
std::vector<std::uint32_t> changed_param_indices(std::span<const ParamDesc> rows,
                                                 const std::map<std::string, double>& a,
                                                 const std::map<std::string, double>& b);

}  // namespace host
