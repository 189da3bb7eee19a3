#include "engine/pellam/pellam-model/point_removal.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/control_labels.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/route_commands.h"
#include "engine/pellam/pellam-model/route_row.h"
#include "engine/pellam/pellam-model/route_slots.h"

namespace pellam {
namespace point_removal_detail {

using nlohmann::json;

// An envelope that was never drawn plays its four default stages.
constexpr std::size_t kAssumedStageCount = 4;
// An LFO shape needs two points to be a line; an envelope one stage.
constexpr std::size_t kMinimumPoints = 2;
constexpr std::size_t kMinimumStages = 1;

const char* list_member(bool is_point) { return is_point ? "pts" : "st"; }

const json* stored_list(const json* entry, bool is_point) {
  const json* list = entry ? json_member(*entry, list_member(is_point)) : nullptr;
  return list && list->is_array() ? list : nullptr;
}

// Same owner and kind, whatever the axis or letter.
std::optional<PointKey> drawn_target(const RouteRecord& route, std::string_view owner, bool is_point) {
  std::optional<PointKey> point = parse_point_key(route.dst);
  if (!point || point->owner != owner || point->is_point != is_point) return std::nullopt;
  return point;
}

// "pk" and "sus" count down past the removed stage. Compared unsigned, a
// negative number counts as past it and is brought to 0.
void shift_stage_number(json& entry, const char* name, std::uint32_t n) {
  const auto member = entry.find(name);
  if (member == entry.end()) return;
  const std::optional<std::int64_t> value = json_whole_number(*member);
  if (!value || static_cast<std::uint64_t>(*value) < n) return;
  *member = *value <= 0 ? std::int64_t{0} : *value - 1;
}

// A loop that closes up to one stage is no loop any more.
void shift_loop(json& entry, std::uint32_t n) {
  const auto loop = entry.find("loop");
  if (loop == entry.end() || !loop->is_array()) return;
  std::vector<std::int64_t> ends = json_integer_list(loop->get_ref<const json::array_t&>());
  if (ends.size() != 2) return;
  for (std::int64_t& end : ends) {
    if (end >= static_cast<std::int64_t>(n)) --end;
  }
  if (ends[0] < ends[1]) {
    *loop = json::array({ends[0], ends[1]});
  } else {
    entry.erase(loop);
  }
}

// Routes to the removed point or stage go, routes to later ones move down
// one; every other row, unreadable ones included, is carried over as it is.
void renumber_routes(WorkingDoc& doc, const std::string& owner, bool is_point, std::uint32_t n,
                     const ParamTableView& view) {
  const json* routes = doc_section(doc, "routes");
  if (!routes || !routes->is_array()) return;
  std::vector<json> rows;
  std::vector<std::uint8_t> dropped;
  for (const json& row : *routes) {
    std::optional<RouteRecord> route = read_route_row(row);
    const std::optional<PointKey> target = route ? drawn_target(*route, owner, is_point) : std::nullopt;
    if (!target || target->index < n) {
      rows.push_back(row);
    } else if (target->index == n) {
      dropped.push_back(route->slot);
    } else {
      route->dst = fmt::format("{}.{}{}{}", owner, is_point ? "pt" : "st", target->index - 1, target->coordinate);
      rows.push_back(route_row_to_json(*route));
    }
  }
  for (const std::uint8_t slot : dropped) {
    set_route_amount(doc, slot, std::nullopt, view);
    clear_route_extras(doc, slot);
  }
  set_doc_routes(doc, std::move(rows));
}

}  // namespace point_removal_detail

using nlohmann::json;
namespace prd = point_removal_detail;

std::size_t drawn_list_size(const WorkingDoc& doc, std::string_view owner, bool is_point) {
  const std::optional<json> entry = section_member(doc, "curves", owner);
  const json* list = prd::stored_list(entry ? &*entry : nullptr, is_point);
  if (list) return list->size();
  return is_point ? 0 : prd::kAssumedStageCount;
}

CommandError drawn_missing_error(std::string_view owner, bool is_point, std::uint32_t n) {
  return not_found_error(fmt::format("{} has no {} {}", control_label(owner), is_point ? "point" : "stage", n));
}

std::optional<CommandResult<json>> route_remove_drawn_apply(const WorkingDoc& doc, const json& params,
                                                            const ParamTableView& view) {
  const json* point = json_member(params, "point");
  const json* stage = json_member(params, "stage");
  const bool is_point = point && point->is_string();
  if (!is_point && !(stage && stage->is_string())) return std::nullopt;

  // The params name a point or stage without its axis letter; one is added
  // so that the key reads as a drawn point or stage key.
  const std::string& given = (is_point ? point : stage)->get_ref<const std::string&>();
  const std::optional<PointKey> ref = parse_point_key(given + (is_point ? "x" : "t"));
  if (!ref) {
    return CommandResult<json>(
        std::unexpected(invalid_params(fmt::format("{} is not a drawn {}", given, is_point ? "point" : "stage"))));
  }

  std::int64_t routes = 0;
  for (const RouteRecord& route : doc_route_rows(doc)) {
    const std::optional<PointKey> target = prd::drawn_target(route, ref->owner, is_point);
    if (target && target->index == ref->index) ++routes;
  }
  json what = json::object();
  what["verb"] = "Removed";
  what["what"] = is_point ? "point" : "stage";
  what["owner"] = ref->owner;
  what["k"] = static_cast<std::int64_t>(ref->index);
  what["routes"] = routes;
  what["layered"] = layer_b_enabled(doc, view);
  return route_remove_body(doc, json::object({{"what", std::move(what)}}), ref->owner, is_point, ref->index, view);
}

CommandResult<void> edit_route_curves(WorkingDoc& doc, const std::string& owner, bool is_point, std::uint32_t n,
                                      const ParamTableView& view) {
  std::optional<json> entry = section_member(doc, "curves", owner);
  const json* list = prd::stored_list(entry ? &*entry : nullptr, is_point);
  const std::size_t count = drawn_list_size(doc, owner, is_point);
  if (n == 0 || n > count) return std::unexpected(drawn_missing_error(owner, is_point, n));

  const std::size_t minimum = is_point ? prd::kMinimumPoints : prd::kMinimumStages;
  if (count <= minimum) {
    return std::unexpected(command_error(
        kLimit, fmt::format("{} keeps at least {} {}", control_label(owner), minimum, is_point ? "points" : "stage")));
  }
  // Four stages that were only assumed, or an entry that holds no list of
  // its kind: nothing can be taken out, and renumbering the peak, sustain,
  // loop or routes alone would point them at stages that are not there.
  if (list == nullptr) {
    return std::unexpected(not_found_error(fmt::format("{} has no stored list to remove from", control_label(owner))));
  }

  json& items = (*entry)[prd::list_member(is_point)];
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(n - 1));
  if (!is_point) {
    prd::shift_stage_number(*entry, "pk", n);
    prd::shift_stage_number(*entry, "sus", n);
    prd::shift_loop(*entry, n);
  }
  set_section_member(doc, "curves", owner, std::move(*entry));
  prd::renumber_routes(doc, owner, is_point, n, view);
  return {};
}

}  // namespace pellam
