#include "engine/src/models/norb44/mod/norb44_xy_morph.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "common/once.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/morph.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/state_param_table.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/models/norb44/sound/norb44_doc.h"

namespace engine {
namespace norb44_xy_morph_detail {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 3> kRouteMembers{"src", "dst", "curve"};

// Stands in a base that is not stored for each of its route slots: after
// a Variation is laid over it, a slot still holding it takes the live
// route. A Variation's route rows are objects, so a null is never one.
bool is_live_mark(const Json& row) { return row.is_null(); }

// The first corner with corner i's number: a corner's state depends on its
// number alone.
std::size_t first_alike(const pellam::MorphCorners& corners, std::size_t i) {
  return static_cast<std::size_t>(std::find(corners.begin(), corners.begin() + i, corners[i]) - corners.begin());
}

// The rows the morph walks: the state table once the engine has set it.
std::span<const pellam::ParamRow> morph_table_rows() {
  const std::vector<pellam::ParamRow>* table = pellam::state_param_table();
  return table != nullptr ? std::span<const pellam::ParamRow>(*table)
                          : std::span<const pellam::ParamRow>(pellam::param_table());
}

// The keys the current state holds whatever the document: those the state
// reads from any document, an empty one included. Fixed once the state
// table is set, which the engine does before any Sound is prepared.
bool current_holds(const pellam::ParamRow& row) {
  static common::OnceCell<pellam::SoundState> cell;
  const pellam::SoundState& empty = cell.get_or_init([] { return pellam::SoundState::from_doc(pellam::WorkingDoc{}); });
  return empty.params.contains(row.key);
}

Norb44XyHostKey key_in(const std::unordered_map<std::string, Norb44XyHostKey>& keys, const std::string& key) {
  const auto found = keys.find(key);
  return found != keys.end() ? found->second : Norb44XyHostKey{};
}

// The morph's view of the held document's members it reads.
struct HeldMembers {
  std::vector<Json> variations;
  pellam::MorphCorners corners{};
  std::optional<Json> base;
  // The values of the Sound keys no host parameter carries.
  Json params = Json::object();
};

HeldMembers held_members(const Json& held) {
  HeldMembers out;
  // Only the members the morph reads (and the revision that decides the
  // renumbering) go through the upgrade, not the whole document.
  Json read = held.is_object() ? Json::object() : held;
  if (held.is_object()) {
    for (const char* member : {"variations", "corners", "base", "norb44v"}) {
      if (const auto it = held.find(member); it != held.end()) read.emplace(member, *it);
    }
  }
  const Json doc = upgrade_sound_doc(read);
  std::map<std::string, Json> corners;
  if (doc.is_object()) {
    if (const auto it = doc.find("variations"); it != doc.end() && it->is_array()) {
      out.variations.assign(it->begin(), it->end());
    }
    if (const auto it = doc.find("corners"); it != doc.end()) corners.emplace("corners", *it);
    if (const auto it = doc.find("base"); it != doc.end()) out.base = *it;
  }
  if (held.is_object()) {
    if (const auto it = held.find("params"); it != held.end() && it->is_object()) out.params = *it;
  }
  out.corners = pellam::read_corners(corners);
  return out;
}

// Without a stored base every route slot is marked live, so what a
// Variation sets, removes or leaves shows after the overlay.
pellam::SoundState corner_base(const HeldMembers& members) {
  if (members.base) return pellam::SoundState::from_json(*members.base);
  pellam::SoundState base;
  for (std::size_t slot = 1; slot <= kNorb44XyRouteSlots; ++slot) {
    base.routes.emplace(static_cast<std::uint8_t>(slot), Json());
  }
  return base;
}

Norb44XyMorphRow table_row(const pellam::ParamRow& row, const std::array<pellam::SoundState, 4>& corners,
                           bool base_stored, const Json& held_params, const Norb44XyMorphKeys& keys) {
  Norb44XyMorphRow out;
  out.row = &row;
  out.held = current_holds(row);
  if (out.held) out.source = key_in(keys.source, row.key);
  out.fixed_current = out.held ? pellam::quantise_param(row, row.default_value) : row.default_value;
  // A row no host parameter carries is current as the document holds it.
  if (out.source.host == kNorb44XyNoHost) {
    const auto stored = held_params.find(row.key);
    if (stored != held_params.end() && stored->is_number() && std::isfinite(stored->get<double>())) {
      out.fixed_current = pellam::quantise_param(row, stored->get<double>());
    }
  }
  out.target = key_in(keys.target, row.key);
  const std::optional<std::uint8_t> slot = pellam::parse_mod_amount_key(row.key);
  out.route_amount = slot.has_value();
  out.route_slot = slot.value_or(0);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto value = corners[i].params.find(row.key);
    if (value != corners[i].params.end()) {
      out.corner[i] = value->second;
    } else if (!base_stored && out.held) {
      out.from[i] = Norb44XyCornerFrom::Live;
    } else {
      out.corner[i] = row.default_value;
    }
    if (!slot) continue;
    const auto route = corners[i].routes.find(*slot);
    if (route == corners[i].routes.end()) {
      out.route_at[i] = Norb44XyRouteAt::Absent;
    } else {
      out.route_at[i] = !base_stored && is_live_mark(route->second) ? Norb44XyRouteAt::Live : Norb44XyRouteAt::Present;
    }
  }
  return out;
}

Norb44XyRouteCorner route_corner(const pellam::SoundState& corner, bool base_stored, const Norb44XyMorphKeys& keys) {
  Norb44XyRouteCorner out;
  Json rows = Json::array();
  for (const auto& [slot, row] : corner.routes) {
    if (!base_stored && is_live_mark(row)) {
      out.from[slot - 1u] = Norb44XyCornerFrom::Live;
    } else {
      rows.push_back(row);
    }
  }
  // No rows give no routes: every value stays 0.
  if (keys.route_values && !rows.empty()) {
    const auto values = keys.route_values(rows);
    for (std::size_t s = 0; s < kNorb44XyRouteSlots; ++s) {
      if (out.from[s] == Norb44XyCornerFrom::Fixed) out.values[s] = values[s];
    }
  }
  return out;
}

std::string route_key(std::size_t slot, std::string_view member) {
  return "route_" + std::to_string(slot) + "_" + std::string(member);
}

const std::unordered_map<std::string_view, std::uint16_t>& host_indices();

// The route host parameters by slot, and the 192 route keys in key order.
struct RouteKeys {
  std::array<std::array<std::uint16_t, 3>, kNorb44XyRouteSlots> hosts{};
  std::vector<Norb44XyRouteKey> order;
};

const RouteKeys& route_key_table() {
  static common::OnceCell<RouteKeys> cell;
  return cell.get_or_init([] {
    RouteKeys out;
    std::vector<std::pair<std::string, Norb44XyRouteKey>> order;
    for (std::size_t slot = 1; slot <= kNorb44XyRouteSlots; ++slot) {
      for (std::size_t m = 0; m < kRouteMembers.size(); ++m) {
        std::string key = route_key(slot, kRouteMembers[m]);
        const std::uint16_t host = norb44_host_index(key);
        out.hosts[slot - 1][m] = host;
        order.emplace_back(std::move(key), Norb44XyRouteKey{host, static_cast<std::uint8_t>(slot - 1),
                                                           static_cast<std::uint8_t>(m)});
      }
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, route] : order) out.order.push_back(route);
    return out;
  });
}

const std::unordered_map<std::string_view, std::uint16_t>& host_indices() {
  static common::OnceCell<std::unordered_map<std::string_view, std::uint16_t>> cell;
  return cell.get_or_init([] {
    std::unordered_map<std::string_view, std::uint16_t> out;
    const std::span<const Norb44Row> rows = norb44_rows();
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) out.emplace(rows[i].name, static_cast<std::uint16_t>(i));
    return out;
  });
}

// A route host value as a whole number: negative and NaN give 0.
std::int64_t route_number(double value) {
  const std::int64_t whole = common::saturating_nearest<std::int64_t>(value);
  return whole < 0 ? 0 : whole;
}

// A number a route takes: 1 up to the last the trip table holds.
bool in_trip(const std::vector<std::uint16_t>& table, std::int64_t number) {
  return number >= 1 && static_cast<std::uint64_t>(number) < table.size();
}

std::optional<std::uint16_t> trip(const std::vector<std::uint16_t>& table, std::int64_t number) {
  if (!in_trip(table, number)) return std::nullopt;
  const std::uint16_t back = table[static_cast<std::size_t>(number)];
  if (back == kNorb44XyNoHost) return std::nullopt;
  return back;
}

double host_value(std::span<const double> current, std::uint16_t host) {
  return host < current.size() ? current[host] : 0.0;
}

// A live route slot as its route row gives it back: 0, 0, 0 when the
// slot carries no route.
std::array<double, 3> live_route(const Norb44XyMorphTable& table, std::span<const double> current, std::size_t slot) {
  const std::array<std::uint16_t, 3>& hosts = table.route_hosts[slot];
  const std::optional<std::uint16_t> src = trip(table.source_trip, route_number(host_value(current, hosts[0])));
  const std::optional<std::uint16_t> dst = trip(table.destination_trip, route_number(host_value(current, hosts[1])));
  if (!src || !dst || table.curve_trip.empty()) return {0.0, 0.0, 0.0};
  const std::int64_t last_curve = static_cast<std::int64_t>(table.curve_trip.size()) - 1;
  const std::int64_t curve = std::min(route_number(host_value(current, hosts[2])), last_curve);
  return {static_cast<double>(*src), static_cast<double>(*dst),
          static_cast<double>(table.curve_trip[static_cast<std::size_t>(curve)])};
}

bool live_route_present(const Norb44XyMorphTable& table, std::span<const double> current, std::size_t slot) {
  const std::array<std::uint16_t, 3>& hosts = table.route_hosts[slot];
  return in_trip(table.source_trip, route_number(host_value(current, hosts[0]))) &&
         in_trip(table.destination_trip, route_number(host_value(current, hosts[1])));
}

// A row's current value and its blend at the place.
std::pair<double, double> blend_table_row(const Norb44XyMorphTable& table, const Norb44XyMorphRow& r,
                                          std::span<const double> current, const pellam::MorphPlace& at) {
  const pellam::ParamRow& row = *r.row;
  double now = r.fixed_current;
  if (r.held && r.source.host != kNorb44XyNoHost) {
    double v = host_value(current, r.source.host);
    if (r.source.engine && table.sound_engine != nullptr) v = table.sound_engine(v);
    now = pellam::quantise_param(row, std::isfinite(v) ? v : row.default_value);
  }
  std::array<double, 4> value{};
  for (std::size_t i = 0; i < 4; ++i) {
    // The base that is not stored is the current state itself, as read
    // back from its stored form.
    value[i] = r.from[i] == Norb44XyCornerFrom::Live ? pellam::quantise_param(row, now) : r.corner[i];
  }
  std::optional<std::array<bool, 4>> route_at;
  if (r.route_amount) {
    route_at.emplace();
    for (std::size_t i = 0; i < 4; ++i) {
      (*route_at)[i] = r.route_at[i] == Norb44XyRouteAt::Present ||
                       (r.route_at[i] == Norb44XyRouteAt::Live && live_route_present(table, current, r.route_slot - 1u));
    }
  }
  return {now, pellam::blend_row(row, value, at, route_at)};
}

}  // namespace norb44_xy_morph_detail

std::array<LayerMix, 2> prepared_xy_layer_mix(const Norb44XyMorphTable& table, double x, double y) {
  using namespace norb44_xy_morph_detail;
  LayerMixValues values{};
  if (!table.ready) return layer_mix_of(values);
  const pellam::MorphPlace at = pellam::morph_place(x, y);
  for (std::size_t k = 0; k < kLayerMixKeys.size(); ++k) {
    if (!table.mix_held[k]) continue;
    // The mixer rows read no host value: their current is the document's.
    values[k] = static_cast<float>(blend_table_row(table, table.rows[table.mix_rows[k]], {}, at).second);
  }
  return layer_mix_of(values);
}

std::uint16_t norb44_host_index(std::string_view key) {
  const auto& indices = norb44_xy_morph_detail::host_indices();
  const auto found = indices.find(key);
  return found != indices.end() ? found->second : kNorb44XyNoHost;
}

std::size_t Norb44XyMorphTable::bytes() const {
  return sizeof(*this) + rows.capacity() * sizeof(Norb44XyMorphRow) +
         route_order.capacity() * sizeof(Norb44XyRouteKey) +
         (source_trip.capacity() + destination_trip.capacity() + curve_trip.capacity()) * sizeof(std::uint16_t);
}

Norb44XyMorphTable prepare_xy_morph(const nlohmann::json& held, const Norb44XyMorphKeys& keys) {
  using namespace norb44_xy_morph_detail;
  Norb44XyMorphTable table;
  table.sound_engine = keys.sound_engine;
  table.host_engine = keys.host_engine;
  table.source_trip = keys.source_trip;
  table.destination_trip = keys.destination_trip;
  table.curve_trip = keys.curve_trip;

  const HeldMembers members = held_members(held);
  const bool base_stored = members.base.has_value();
  const pellam::SoundState base = corner_base(members);
  std::array<pellam::SoundState, 4> corners;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const std::size_t earlier = first_alike(members.corners, i);
    corners[i] = earlier < i ? corners[earlier] : pellam::corner_state(base, members.variations, members.corners, i);
  }

  // By key, as the changes are listed; a key held twice keeps its later row.
  for (const pellam::ParamRow& row : morph_table_rows()) {
    if (!pellam::is_state_row(row) || pellam::is_xy_pad_key(row.key) || pellam::is_structural_row(row)) continue;
    table.rows.push_back(table_row(row, corners, base_stored, members.params, keys));
  }
  const auto by_key = [](const Norb44XyMorphRow& a, const Norb44XyMorphRow& b) { return a.row->key < b.row->key; };
  std::stable_sort(table.rows.begin(), table.rows.end(), by_key);
  for (std::size_t i = 0; i + 1 < table.rows.size();) {
    if (table.rows[i].row->key == table.rows[i + 1].row->key) {
      table.rows.erase(table.rows.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  table.rows.shrink_to_fit();

  for (std::size_t k = 0; k < kLayerMixKeys.size(); ++k) {
    const std::string_view key = kLayerMixKeys[k];
    const auto found = std::find_if(table.rows.begin(), table.rows.end(),
                                    [key](const Norb44XyMorphRow& r) { return r.row->key == key; });
    table.mix_rows[k] = static_cast<std::size_t>(found - table.rows.begin());
    bool held_somewhere = members.params.contains(key);
    for (const pellam::SoundState& corner : corners) held_somewhere = held_somewhere || corner.params.contains(std::string(key));
    table.mix_held[k] = found != table.rows.end() && held_somewhere;
  }

  for (std::size_t i = 0; i < corners.size(); ++i) {
    const std::size_t earlier = first_alike(members.corners, i);
    table.routes[i] = earlier < i ? table.routes[earlier] : route_corner(corners[i], base_stored, keys);
  }

  const RouteKeys& route_keys = route_key_table();
  table.route_hosts = route_keys.hosts;
  table.route_order = route_keys.order;
  table.ready = true;
  return table;
}

std::size_t apply_prepared_xy_morph(const Norb44XyMorphTable& table, std::span<const double> current, double x,
                                    double y, std::span<Norb44XyPair> out) {
  using namespace norb44_xy_morph_detail;
  if (!table.ready) return 0;
  const pellam::MorphPlace at = pellam::morph_place(x, y);
  std::size_t n = 0;
  for (const Norb44XyMorphRow& r : table.rows) {
    const auto [now, blended] = blend_table_row(table, r, current, at);
    if ((r.held && now == blended) || r.target.host == kNorb44XyNoHost) continue;
    if (n == out.size()) return n;
    const bool engine = r.target.engine && table.host_engine != nullptr;
    out[n++] = Norb44XyPair{r.target.host, engine ? table.host_engine(blended) : blended};
  }
  const Norb44XyRouteCorner& corner = table.routes[at.nearest];
  for (const Norb44XyRouteKey& key : table.route_order) {
    const double v = corner.from[key.slot] == Norb44XyCornerFrom::Live ? live_route(table, current, key.slot)[key.member]
                                                                        : corner.values[key.slot][key.member];
    // A NaN never equals, so a NaN host value is always set again.
    if (host_value(current, key.host) == v) continue;
    if (n == out.size()) return n;
    out[n++] = Norb44XyPair{key.host, v};
  }
  return n;
}

}  // namespace engine
