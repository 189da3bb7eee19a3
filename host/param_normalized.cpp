#include "host/param_normalized.h"

#include <cmath>

namespace host {

float normalized_for_param(const ParamDesc& row, double value) {
  if (row.min >= row.max) {
    return 0.0f;
  }
  const double clamped = param_clamp(row, value);
  return static_cast<float>((clamped - row.min) / (row.max - row.min));
}

std::vector<std::uint32_t> changed_param_indices(std::span<const ParamDesc> rows,
                                                 const std::map<std::string, double>& a,
                                                 const std::map<std::string, double>& b) {
  std::vector<std::uint32_t> changed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ParamDesc& row = rows[i];
    const auto value_in = [&row](const std::map<std::string, double>& params) {
      const auto it = params.find(row.key);
      return it != params.end() ? it->second : row.default_value;
    };
    const float x = normalized_for_param(row, value_in(a));
    const float y = normalized_for_param(row, value_in(b));
    if (x != y || std::isnan(x) || std::isnan(y)) {
      changed.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return changed;
}

}  // namespace host
