#pragma once
// Small tests and selections over a Sound's route rows and material entries:
// which members they know, when put-aside route members still belong to
// their route, which routes a point removal reaches, and which routes the
// locks leave open.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/lock_set.h"
#include "engine/pellam/pellam-model/route_record.h"

namespace pellam {

struct PointKey;

// A slot and the route row stored there.
using SlotRow = std::pair<std::uint8_t, nlohmann::json>;

bool is_unknown_route_member(std::string_view name);
bool is_unknown_material_member(std::string_view name);

// True when the "route_fields" entry under the key no longer belongs to a
// route: the key names no slot 0..255, no record has that slot, or the
// entry's "src" or "dst" is not the first such record's.
bool is_stale_route_field(std::span<const RouteRecord> records, std::string_view key, const nlohmann::json& entry);

// The records whose destination is the target's point or stage, any
// coordinate, in their order.
std::vector<RouteRecord> routes_at_point(std::vector<RouteRecord> records, const PointKey& target);

// The first record with the slot.
std::optional<RouteRecord> route_with_slot(std::span<const RouteRecord> records, std::uint8_t slot);

// Takes pairs from the front of `rows` until one whose destination the locks
// leave open, and gives it; `rows` is left after it. A row whose "dst" is no
// text is never passed over.
std::optional<SlotRow> next_open_route(std::span<const SlotRow>& rows, const LockSet& locks);

// The routes from the XY pad ("src" exactly "xy.x" or "xy.y"), ascending
// slot.
std::vector<SlotRow> xy_route_rows(std::map<std::uint8_t, nlohmann::json> routes);

// The slots of the pairs that next_open_route would not pass over, in order.
std::vector<std::uint8_t> route_dst_rows(std::vector<SlotRow> pairs, const LockSet& locks);

// The slots first..last, both included, that the map does not hold.
std::vector<std::uint8_t> free_slots_in_range(const std::map<std::uint8_t, nlohmann::json>& routes,
                                              std::uint8_t first, std::uint8_t last);

}  // namespace pellam
