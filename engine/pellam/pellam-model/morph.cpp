#include "engine/pellam/pellam-model/morph.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/saturating.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace morph_detail {

using CornerStates = std::array<SoundState, 4>;

bool is_structural(const ParamRow& row) { return is_structural_row(row); }

// A count, or a row marked to move only in whole steps.
bool is_whole_number_row(const ParamRow& row) { return row.display == ValueDisplay::Count || row.blend == 0; }

double value_in(const SoundState& state, const ParamRow& row) {
  const auto held = state.params.find(row.key);
  return held != state.params.end() ? held->second : row.default_value;
}

// Written as a negated equality so that a NaN on either side differs.
bool differs(double a, double b) { return !(a == b); }

CornerStates build_corners(const SoundState& base, std::span<const nlohmann::json> variations,
                           const MorphCorners& corners) {
  CornerStates states;
  for (std::size_t i = 0; i < states.size(); ++i) states[i] = corner_state(base, variations, corners, i);
  return states;
}

std::array<bool, 4> held_flags(const SoundState& current, const CornerStates& states) {
  std::array<bool, 4> held{};
  for (const ParamRow& row : state_table_rows()) {
    if (!is_state_row(row) || !is_structural(row)) continue;
    const double now = value_in(current, row);
    for (std::size_t i = 0; i < states.size(); ++i) {
      if (differs(value_in(states[i], row), now)) held[i] = true;
    }
  }
  return held;
}

double clamp_position(double v) {
  if (std::isnan(v)) return 0.5;
  return std::clamp(v, 0.0, 1.0);
}

}  // namespace morph_detail

MorphCorners read_corners(const std::map<std::string, nlohmann::json>& members) {
  MorphCorners corners{1, 2, 3, 4};
  const auto found = members.find("corners");
  if (found == members.end() || !found->second.is_array() || found->second.size() != corners.size()) {
    return corners;
  }
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const std::optional<std::int64_t> n = json_whole_number(found->second[i]);
    corners[i] = n && *n >= 0 && *n <= 8 ? static_cast<std::uint8_t>(*n) : 0;
  }
  return corners;
}

SoundState corner_state(const SoundState& base, std::span<const nlohmann::json> variations,
                        const MorphCorners& corners, std::size_t i) {
  const std::uint8_t number = corners.at(i);
  if (number == 0) return base;
  for (const nlohmann::json& variation : variations) {
    const nlohmann::json* n = json_member(variation, "n");
    if (n == nullptr) continue;
    const std::optional<std::int64_t> whole = json_whole_number(*n);
    if (whole && *whole == number) return SoundState::apply_json(base, variation);
  }
  return base;
}

std::array<bool, 4> SoundState::held_corners(const SoundState& current, const SoundState& base,
                                             std::span<const nlohmann::json> variations,
                                             const std::array<std::uint8_t, 4>& corners) {
  return morph_detail::held_flags(current, morph_detail::build_corners(base, variations, corners));
}

MorphPlace morph_place(double x, double y) {
  using namespace morph_detail;
  x = clamp_position(x);
  y = clamp_position(y);
  MorphPlace at{};
  at.weights = {(1.0 - x) * (1.0 - y), x * (1.0 - y), (1.0 - x) * y, x * y};
  // The half line belongs to the far side, so the centre is corner 4.
  at.nearest = (x >= 0.5 ? 1u : 0u) + (y >= 0.5 ? 2u : 0u);
  for (std::size_t i = 0; i < 4; ++i) {
    if (at.weights[i] == 1.0) {
      at.exact = i;
      break;
    }
  }
  return at;
}

// Blending them would swap the make-up of the sound halfway across the pad.
bool is_structural_row(const ParamRow& row) { return (row.flags & param_flags::kNotAutomated) != 0; }

double blend_row(const ParamRow& row, std::array<double, 4> value, const MorphPlace& at,
                 const std::optional<std::array<bool, 4>>& route_at) {
  using namespace morph_detail;
  if (row.kind == RowKind::Toggle || row.kind == RowKind::Choice) return value[at.nearest];
  if (value[0] == value[1] && value[0] == value[2] && value[0] == value[3]) return value[0];
  if (at.exact) return value[*at.exact];
  if (route_at) {
    // A corner without the route has no amount to give: it pulls toward
    // none rather than toward a stale stored figure.
    for (std::size_t i = 0; i < 4; ++i) {
      if (!(*route_at)[i]) value[i] = 0.0;
    }
  }
  double unit = 0.0;
  for (std::size_t i = 0; i < 4; ++i) unit += at.weights[i] * param_to_unit(row, value[i]);
  double blended = param_from_unit(row, unit);
  if (!route_at && is_whole_number_row(row)) blended = quantise_param(row, common::round_half_away(blended));
  return blended;
}

MorphResult morph_states(const SoundState& current, const SoundState& base, std::span<const nlohmann::json> variations,
                         const MorphCorners& corners, double x, double y) {
  using namespace morph_detail;
  const MorphPlace at = morph_place(x, y);
  MorphResult result;
  result.corners = corners;
  result.weights = at.weights;

  const CornerStates states = build_corners(base, variations, corners);
  result.state.params = current.params;
  for (const ParamRow& row : state_table_rows()) {
    if (!is_state_row(row) || is_xy_pad_key(row.key)) continue;
    std::array<double, 4> value{};
    for (std::size_t i = 0; i < 4; ++i) value[i] = value_in(states[i], row);

    if (is_structural(row)) {
      const double now = value_in(current, row);
      const bool any_differs = std::any_of(value.begin(), value.end(), [&](double v) { return differs(v, now); });
      if (any_differs && std::find(result.held_keys.begin(), result.held_keys.end(), row.key) == result.held_keys.end()) {
        result.held_keys.push_back(row.key);
      }
      continue;
    }

    std::optional<std::array<bool, 4>> route_at;
    if (const std::optional<std::uint8_t> slot = parse_mod_amount_key(row.key)) {
      route_at.emplace();
      for (std::size_t i = 0; i < 4; ++i) (*route_at)[i] = states[i].routes.contains(*slot);
    }
    result.state.params.insert_or_assign(row.key, blend_row(row, value, at, route_at));
  }

  result.state.routes = states[at.nearest].routes;
  result.state.assign = states[at.nearest].assign;
  result.held = held_flags(current, states);
  result.percent = corner_percentages(result.weights);
  return result;
}

std::array<std::uint8_t, 4> corner_percentages(const std::array<double, 4>& weights) {
  std::array<double, 4> share{};
  std::array<std::uint32_t, 4> whole{};
  for (std::size_t i = 0; i < 4; ++i) {
    const double p = 100.0 * weights[i];
    share[i] = p > 0.0 ? p : 0.0;
    // The small lift keeps a product such as 28.999999999999996 at 29.
    whole[i] = common::saturating_floor<std::uint32_t>(share[i] + 1e-9);
  }
  std::uint64_t sum = 0;
  for (const std::uint32_t q : whole) sum += q;
  const std::array<std::uint8_t, 4> order = corner_remainder_order(share, whole);
  const std::uint64_t shortfall = sum < 100 ? std::min<std::uint64_t>(100 - sum, 4) : 0;
  for (std::uint64_t k = 0; k < shortfall; ++k) ++whole[order[k]];
  std::array<std::uint8_t, 4> percent{};
  for (std::size_t i = 0; i < 4; ++i) percent[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(whole[i], 255));
  return percent;
}

}  // namespace pellam
