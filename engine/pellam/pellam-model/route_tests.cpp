/*
 * Sorts out route rows in the two forms they take, parsed RouteRecords and raw JSON rows paired
 * with their slot. On the parsed side, slots and destinations are matched against put-aside
 * members and point keys. On the JSON side, next_open_route applies the locks one row at a time
 * and route_dst_rows drains it into a slot list. Nothing here keeps state or writes to a document;
 * results are handed back to the caller.
 */
#include "engine/pellam/pellam-model/route_tests.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-mod/mod_keys.h"

namespace pellam {

namespace {

// Names match exactly, case included. A member the row gains must be added here, or
// is_unknown_route_member reports it as unknown. The stated size must match the list too: a spare
// entry would be an empty view, and an empty name would then count as known.
constexpr std::array<std::string_view, 11> kRouteMembers = {"slot",  "src",  "srcB",   "dst",  "pol", "curve",
                                                            "smooth", "via", "viaAmt", "mute", "mode"};
constexpr std::array<std::string_view, 5> kMaterialMembers = {"id", "kind", "hash", "name", "path"};

// A "route_fields" key as a slot: an optional "+", then digits only (leading
// zeros allowed), 0..255. Anything else names no route.
std::optional<unsigned> route_field_slot(std::string_view key) {
  const std::optional<std::uint64_t> number = parse_key_number(key, KeyNumbers::Lenient);
  // The bound is wider than the slots 1..64: "200" still reads as a slot, and its entry is stale
  // only when no record has that slot.
  if (!number || *number > 255) return std::nullopt;
  return static_cast<unsigned>(*number);
}

bool route_text_member_is(const nlohmann::json& entry, const char* name, std::string_view expected) {
  const nlohmann::json* member = json_member(entry, name);
  return member && member->is_string() && member->get_ref<const std::string&>() == expected;
}

// A route whose destination is a text the locks cover (or any text, when
// routes are locked) is not to be changed; a row without a text destination
// has nothing a lock could name.
bool route_is_locked(const nlohmann::json& row, const LockSet& locks) {
  const nlohmann::json* dst = json_member(row, "dst");
  if (!dst || !dst->is_string()) return false;
  return locks.routes || is_key_locked(locks, dst->get_ref<const std::string&>());
}

}  // namespace

bool is_unknown_route_member(std::string_view name) {
  return std::find(kRouteMembers.begin(), kRouteMembers.end(), name) == kRouteMembers.end();
}

bool is_unknown_material_member(std::string_view name) {
  return std::find(kMaterialMembers.begin(), kMaterialMembers.end(), name) == kMaterialMembers.end();
}

bool is_stale_route_field(std::span<const RouteRecord> records, std::string_view key, const nlohmann::json& entry) {
  const std::optional<unsigned> slot = route_field_slot(key);
  if (!slot) return true;
  const auto route = std::find_if(records.begin(), records.end(),
                                  [&slot](const RouteRecord& record) { return record.slot == *slot; });
  if (route == records.end()) return true;
  // The slot alone does not prove the match, since another route may have taken it: an entry under
  // "3" with src "xy.x" is stale once the route in slot 3 comes from "xy.y". An entry that lacks
  // either text is stale as well.
  return !route_text_member_is(entry, "src", route->src) || !route_text_member_is(entry, "dst", route->dst);
}

std::vector<RouteRecord> routes_at_point(std::vector<RouteRecord> records, const PointKey& target) {
  std::vector<RouteRecord> kept;
  for (RouteRecord& record : records) {
    const std::optional<PointKey> point = parse_point_key(record.dst);
    // The coordinate is left out on purpose: removing a point or stage takes
    // the routes to either of its coordinates with it.
    if (point && point->owner == target.owner && point->is_point == target.is_point && point->index == target.index) {
      // The vector was taken by value, so its records can be moved out; the point was parsed
      // before the move and does not depend on it.
      kept.push_back(std::move(record));
    }
  }
  return kept;
}

std::optional<RouteRecord> route_with_slot(std::span<const RouteRecord> records, std::uint8_t slot) {
  const auto route = std::find_if(records.begin(), records.end(),
                                  [slot](const RouteRecord& record) { return record.slot == slot; });
  if (route == records.end()) return std::nullopt;
  return *route;
}

std::optional<SlotRow> next_open_route(std::span<const SlotRow>& rows, const LockSet& locks) {
  while (!rows.empty()) {
    const SlotRow& front = rows.front();
    // The row is taken off before the lock test, so a locked one is used up too and the loop moves
    // on. The reference stays good because a span does not own its elements. With slot 2 locked
    // and 5 and 9 open, the call gives 5 and leaves 9.
    rows = rows.subspan(1);
    if (!route_is_locked(front.second, locks)) return front;
  }
  return std::nullopt;
}

std::vector<SlotRow> xy_route_rows(std::map<std::uint8_t, nlohmann::json> routes) {
  std::vector<SlotRow> out;
  for (auto& [slot, row] : routes) {
    if (route_text_member_is(row, "src", "xy.x") || route_text_member_is(row, "src", "xy.y")) out.emplace_back(slot, std::move(row));
  }
  return out;
}

std::vector<std::uint8_t> route_dst_rows(std::vector<SlotRow> pairs, const LockSet& locks) {
  std::vector<std::uint8_t> slots;
  // The span looks into pairs, which must not change size while it is drained. Each call shortens
  // it by at least one row, so the loop ends.
  std::span<const SlotRow> rest(pairs);
  while (const std::optional<SlotRow> open = next_open_route(rest, locks)) slots.push_back(open->first);
  return slots;
}

std::vector<std::uint8_t> free_slots_in_range(const std::map<std::uint8_t, nlohmann::json>& routes,
                                              std::uint8_t first, std::uint8_t last) {
  std::vector<std::uint8_t> slots;
  // The counter is wider than the slot type: with last at 255, an 8-bit one would wrap to 0 and
  // never end. For 1..4 and a map holding 2 the result is 1, 3, 4; first above last gives an empty
  // list.
  for (unsigned slot = first; slot <= last; ++slot) {
    if (!routes.contains(static_cast<std::uint8_t>(slot))) slots.push_back(static_cast<std::uint8_t>(slot));
  }
  return slots;
}

}  // namespace pellam
