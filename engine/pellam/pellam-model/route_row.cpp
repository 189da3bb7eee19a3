#include "engine/pellam/pellam-model/route_row.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/route_slots.h"

namespace pellam {
namespace route_row_detail {

std::atomic<RouteDestinationFilter>& destination_filter() {
  static std::atomic<RouteDestinationFilter> filter{nullptr};
  return filter;
}

}  // namespace route_row_detail
namespace {

// Pitch bend and MPE pitch bend both ways from rest, as do the XY axes and
// the macros: their routes start bipolar whatever they reach.
bool is_bipolar_source(std::string_view src) {
  return (src.size() > 3 && src.starts_with("mac.")) || src == "perf.pitchbend" || src == "perf.mpepitch" ||
         src == "xy.x" || src == "xy.y";
}

// A range counts as centred on 0 when it straddles 0 and its asymmetry is
// below this share of its span (-24..24 is, -1..2 is not).
constexpr double kCentredRangeShare = 0.05;

// Into lo..hi; NaN, which only a record made in code can carry, goes to lo,
// so that the route written holds a figure in range.
float clamp_route_figure(float x, float lo, float hi) {
  if (std::isnan(x)) return lo;
  return std::clamp(x, lo, hi);
}

// The rows of "routes", or none when the member is absent or no array.
std::vector<nlohmann::json> doc_route_list(const WorkingDoc& doc) {
  const nlohmann::json* routes = doc_section(doc, "routes");
  if (!routes || !routes->is_array()) return {};
  return routes->get<std::vector<nlohmann::json>>();
}

// The rows without those that hold the slot; rows without a readable slot
// stay.
std::vector<nlohmann::json> rows_without_slot(std::vector<nlohmann::json> rows, std::uint8_t slot) {
  std::erase_if(rows, [slot](const nlohmann::json& row) { return route_row_slot(row) == slot; });
  return rows;
}

}  // namespace

void set_route_destination_filter(RouteDestinationFilter filter) {
  route_row_detail::destination_filter().store(filter, std::memory_order_release);
}

bool route_destination_held(std::string_view dst) {
  const RouteDestinationFilter filter = route_row_detail::destination_filter().load(std::memory_order_acquire);
  return filter == nullptr || filter(dst);
}

std::optional<CommandError> check_route_destination(std::string_view dst, const ParamTableView& view) {
  // A route the host cannot hold would be reported as made and then be
  // gone with the next look at the Sound.
  const auto unheld = [dst] {
    return command_error(kNotADestination,
                         fmt::format("{} cannot be modulated (the host's routes do not reach it)", dst));
  };
  if (const std::optional<std::uint16_t> row = param_row_find(view, dst)) {
    if ((view.flags(*row) & param_flags::kVoiceSetup) != 0) {
      return command_error(kNotADestination,
                           fmt::format("{} cannot be modulated (a structural or set-up control)", dst));
    }
    if (!route_destination_held(dst)) return unheld();
    return std::nullopt;
  }
  if (parse_point_key(dst)) {
    if (!route_destination_held(dst)) return unheld();
    return std::nullopt;
  }
  return command_error(kUnknownDestination, fmt::format("{} is not a control or a drawn point", dst));
}

bool default_route_polarity(std::string_view src, std::string_view dst, const ParamTableView& view) {
  if (is_bipolar_source(src)) return true;
  if (const std::optional<PointKey> point = parse_point_key(dst)) return point->is_point && point->coordinate == 'y';
  if (const std::optional<std::uint16_t> row = param_row_find(view, dst)) {
    const auto [lo, hi] = param_row_range(view, *row);
    return lo < 0.0 && hi > 0.0 && (hi - lo) * kCentredRangeShare > std::fabs(hi + lo);
  }
  return false;
}

std::optional<RouteRecord> sanitize_route_row(RouteRecord route, const ParamTableView& view, SoundNotes& notes) {
  if (route.slot < 1 || route.slot > kRouteSlotCount || !is_mod_source(route.src) ||
      check_route_destination(route.dst, view)) {
    return std::nullopt;
  }
  if (route.mode == 0) {
    route.srcB.reset();
  } else if (!route.srcB || !is_mod_source(*route.srcB)) {
    return std::nullopt;
  }
  if (route.via && !is_mod_source(*route.via)) return std::nullopt;

  const std::array<float, 3> read = {route.smooth[0], route.smooth[1], route.viaAmt};
  for (float& figure : route.smooth) figure = clamp_route_figure(figure, 0.0f, kRouteSmoothMax);
  route.viaAmt = clamp_route_figure(route.viaAmt, 0.0f, kRouteViaAmtMax);
  // Figures compare as numbers (bit patterns would call -0 a change); a NaN
  // that became 0 is one.
  const std::array<float, 3> kept = {route.smooth[0], route.smooth[1], route.viaAmt};
  if (!(read == kept)) {
    notes.push_back({SoundNoteKind::Adjusted, fmt::format("route {}", route.slot)});
  }
  return route;
}

CommandResult<std::optional<double>> read_route_amount(const nlohmann::json& params, std::uint8_t slot,
                                                       const ParamTableView& view) {
  const nlohmann::json* amount = json_member(params, "amount");
  if (!amount || amount->is_null()) return std::optional<double>();
  if (!amount->is_number() || !std::isfinite(amount->get<double>())) {
    return std::unexpected(invalid_params(fmt::format("{} is a number", "amount")));
  }
  const double value = amount->get<double>();
  const std::optional<std::uint16_t> row = param_row_find(view, route_amount_key(slot));
  return std::optional<double>(row ? param_row_quantise(view, *row, value) : value);
}

double route_amount_now(const WorkingDoc& doc, std::uint8_t slot, const ParamTableView& view) {
  return doc_param_value(doc, view, route_amount_key(slot));
}

void set_route_amount(WorkingDoc& doc, std::uint8_t slot, std::optional<double> amount,
                      const ParamTableView& view) {
  const std::string key = route_amount_key(slot);
  if (!amount) {
    const std::optional<std::uint16_t> row = param_row_find(view, key);
    amount = row ? param_row_default(view, *row) : 0.0;
  }
  doc.params[key] = *amount;
}

void set_routes_from_rows(WorkingDoc& doc, const RouteRecord& route) {
  std::vector<nlohmann::json> rows = rows_without_slot(doc_route_list(doc), route.slot);
  rows.push_back(route_row_to_json(route));
  set_doc_routes(doc, std::move(rows));
}

void remove_route_row(WorkingDoc& doc, std::uint8_t slot) {
  clear_route_extras(doc, slot);
  set_doc_routes(doc, rows_without_slot(doc_route_list(doc), slot));
}

void clear_route_extras(WorkingDoc& doc, std::uint8_t slot) {
  set_section_member(doc, "curves", "mod." + std::to_string(slot), std::nullopt);
  const auto unknown = doc.sections.find("unknown");
  if (unknown == doc.sections.end() || !unknown->second.is_object()) return;
  const auto fields = unknown->second.find("route_fields");
  if (fields == unknown->second.end() || !fields->is_object()) return;
  fields->erase(std::to_string(slot));
  if (!fields->empty()) return;
  unknown->second.erase(fields);
  if (unknown->second.empty()) doc.sections.erase(unknown);
}

}  // namespace pellam
