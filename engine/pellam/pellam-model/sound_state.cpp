/*
 * Holds a Sound's playable state as three maps: parameter values by key, route rows by slot and
 * assignments by owner. A state is built from defaults, from a document or from JSON, and can be
 * overlaid with a partial JSON body. Values read from documents and JSON pass through
 * quantise_param, which fits them to their row in the parameter table. Rows flagged as project
 * rows stay out of the state, and overlays leave the XY pad keys alone. Malformed input is skipped
 * entry by entry instead of failing the whole read.
 */
#include "engine/pellam/pellam-model/sound_state.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/once.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/param_law.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/route_slots.h"
#include "engine/pellam/pellam-model/state_param_table.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

// The XY pad's position and mode belong to the live performance: an overlay
// (a Variation, a recall) never moves them.
constexpr std::string_view kXyKeys[] = {"xy.x", "xy.y", "xy.mode"};

double clamp_to(double x, double lo, double hi) {
  // Written out so a row with min above max still gives a value (its max)
  // instead of undefined behaviour; the table never holds one.
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  return x;
}

// The state table never changes once set, so its index is built once.
const ParamRow* table_row_of(std::string_view key) {
  if (const std::vector<ParamRow>* table = state_param_table(); table != nullptr) {
    static common::OnceCell<ParamNameIndex> cell;
    // The index holds positions in the table, and callers get pointers to its rows, so the table
    // must keep its contents and its place in memory after the first lookup. Without a state table
    // the built-in one is searched instead.
    const ParamNameIndex& names = cell.get_or_init([table] { return build_param_name_index(*table, 0); });
    const std::optional<std::uint16_t> index = param_index_by_name(names, key);
    return index ? &(*table)[*index] : nullptr;
  }
  const std::optional<std::uint16_t> index = param_index(key);
  return index ? &param_table()[*index] : nullptr;
}

// The state row of a key, or none for a key that is no row or a row kept
// outside the state.
const ParamRow* state_row_of(std::string_view key) {
  const ParamRow* row = table_row_of(key);
  return row != nullptr && is_state_row(*row) ? row : nullptr;
}

// Step 2 of reading a state body, shared by from_json and apply_json.
void take_params(SoundState& state, const nlohmann::json& body, bool keep_xy) {
  const auto params = body.find("params");
  if (params == body.end() || !params->is_object()) return;
  for (const auto& [key, value] : params->items()) {
    if (!value.is_number()) continue;
    const double number = value.get<double>();
    if (!std::isfinite(number)) continue;
    if (keep_xy && is_xy_pad_key(key)) continue;
    const ParamRow* row = state_row_of(key);
    if (row == nullptr) continue;
    state.params.insert_or_assign(key, quantise_param(*row, number));
  }
}

}  // namespace

// Makes the same choice of table as table_row_of. The two have to agree, or a state would be
// filled from one table and looked up in another.
std::span<const ParamRow> state_table_rows() {
  const std::vector<ParamRow>* table = state_param_table();
  return table != nullptr ? std::span<const ParamRow>(*table) : std::span<const ParamRow>(param_table());
}

bool is_xy_pad_key(std::string_view key) {
  return std::find(std::begin(kXyKeys), std::end(kXyKeys), key) != std::end(kXyKeys);
}

bool is_state_row(const ParamRow& row) { return (row.flags & param_flags::kProject) == 0; }

// Fits any number to what the row can hold. NaN becomes the default first and is then fitted like
// any other value. A toggle turns on from 0.5 up. A choice is rounded and held within 0 and max,
// so with a max of 4, 2.5 gives 3 and 7.2 gives 4.
double quantise_param(const ParamRow& row, double x) {
  if (std::isnan(x)) x = row.default_value;
  switch (row.kind) {
    case RowKind::Toggle:
      return x >= 0.5 ? 1.0 : 0.0;
    case RowKind::Choice:
      // A choice row with a negative max (never in the table) gives 0.
      return std::max(0.0, clamp_to(common::round_half_away(x), 0.0, row.max));
    case RowKind::Continuous:
      break;
  }
  // Zero and below mean off for this law, and off is 0 even when min is higher. With a min of 20,
  // an x of -3 gives 0 while an x of 5 gives 20. This has to come before the clamp, which would
  // raise 0 to 20.
  if (!(x > 0.0) && row.law == ParamLaw::LogOff) return 0.0;
  return clamp_to(x, row.min, row.max);
}

// Quantises before the conversion, so the law gets a value the row can hold. param_from_unit does
// it the other way round and quantises the result, so a toggle or choice lands on a whole value.
double param_to_unit(const ParamRow& row, double x) {
  return plain_to_unit(row.law, quantise_param(row, x), row.min, row.max);
}

double param_from_unit(const ParamRow& row, double u) {
  return quantise_param(row, unit_to_plain(row.law, u, row.min, row.max));
}

SoundState SoundState::from_defaults() {
  SoundState state;
  for (const ParamRow& row : state_table_rows()) {
    if (is_state_row(row)) state.params.insert_or_assign(row.key, row.default_value);
  }
  return state;
}

// Walks the table and not the document, so every state row gets a value and stored keys without a
// state row are left out. A missing or non-finite stored value falls back to the default.
SoundState SoundState::from_doc(const WorkingDoc& doc) {
  SoundState state;
  for (const ParamRow& row : state_table_rows()) {
    if (!is_state_row(row)) continue;
    const auto stored = doc.params.find(row.key);
    const double value =
        stored != doc.params.end() && std::isfinite(stored->second) ? stored->second : row.default_value;
    state.params.insert_or_assign(row.key, quantise_param(row, value));
  }
  state.routes = read_routes(doc_section(doc, "routes"));
  state.assign = read_assign(doc_section(doc, "assign"));
  return state;
}

// Starts from the defaults, so a partial body still gives a full set of parameters. Routes and
// assignments have no defaults: when missing or malformed they come out empty. A value that is no
// object gives the plain defaults.
SoundState SoundState::from_json(const nlohmann::json& value) {
  SoundState state = from_defaults();
  if (!value.is_object()) return state;
  take_params(state, value, false);
  state.routes = read_routes(json_member(value, "routes"));
  state.assign = read_assign(json_member(value, "assign"));
  return state;
}

// Changes only what the overlay mentions and returns a new state, leaving base as it was. Missing
// sections keep the base's content, unlike from_json, where they come out empty.
SoundState SoundState::apply_json(const SoundState& base, const nlohmann::json& overlay) {
  SoundState state = base;
  if (!overlay.is_object()) return state;
  take_params(state, overlay, true);
  if (const nlohmann::json* routes = json_member(overlay, "routes"); routes != nullptr && routes->is_array()) {
    for (const nlohmann::json& element : *routes) {
      const std::optional<std::uint8_t> slot = route_row_slot(element);
      if (!slot) continue;
      // A row with nothing but its slot, such as {"slot": 3}, removes the route in slot 3. Any
      // longer row replaces the held one as a whole; their members are not merged.
      if (element.size() == 1) {
        state.routes.erase(*slot);
      } else {
        state.routes.insert_or_assign(*slot, element);
      }
    }
  }
  if (const nlohmann::json* assign = json_member(overlay, "assign"); assign != nullptr && assign->is_object()) {
    for (const auto& [owner, id] : assign->items()) {
      if (id.is_string()) {
        state.assign.insert_or_assign(owner, id.get<std::string>());
      } else {
        // An id of any other type, null included, removes the owner's assignment.
        state.assign.erase(owner);
      }
    }
  }
  return state;
}

// JSON has no form for NaN or infinity, so such a value is written as null. from_json skips a
// null, so it comes back as the row's default. Routes are written in ascending slot order, since
// the map is sorted by slot.
nlohmann::json SoundState::to_json(const SoundState& state) {
  nlohmann::json params = nlohmann::json::object();
  for (const auto& [key, value] : state.params) {
    params[key] = std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
  }
  nlohmann::json routes = nlohmann::json::array();
  for (const auto& [slot, row] : state.routes) routes.push_back(row);
  nlohmann::json assign = nlohmann::json::object();
  for (const auto& [owner, id] : state.assign) assign[owner] = id;
  return nlohmann::json{{"assign", std::move(assign)}, {"params", std::move(params)}, {"routes", std::move(routes)}};
}

// Falls back to the row's default for a key the state does not hold. This lookup takes project
// rows too, so their defaults can be read here although the state leaves them out. A key in no
// table gives 0.
double SoundState::value_of(const SoundState& state, std::string_view key) {
  const auto held = state.params.find(std::string(key));
  if (held != state.params.end()) return held->second;
  const ParamRow* row = table_row_of(key);
  return row != nullptr ? row->default_value : 0.0;
}

// If two rows name the same slot, the later one wins. Anything but an array gives no routes.
std::map<std::uint8_t, nlohmann::json> read_routes(const nlohmann::json* value) {
  std::map<std::uint8_t, nlohmann::json> routes;
  if (value == nullptr || !value->is_array()) return routes;
  for (const nlohmann::json& element : *value) {
    const std::optional<std::uint8_t> slot = route_row_slot(element);
    // A bare {"slot": n} is a removal mark of an overlay, not a route.
    if (!slot || element.size() == 1) continue;
    routes.insert_or_assign(*slot, element);
  }
  return routes;
}

std::map<std::string, std::string> read_assign(const nlohmann::json* value) {
  std::map<std::string, std::string> assign;
  if (value == nullptr || !value->is_object()) return assign;
  for (const auto& [owner, id] : value->items()) {
    if (id.is_string()) assign.insert_or_assign(owner, id.get<std::string>());
  }
  return assign;
}

// Copies the pad's values from the live state over those in target. A key that live does not hold
// leaves target's own value in place.
void keep_xy_position(SoundState& target, const SoundState& live) {
  for (const std::string_view key : kXyKeys) {
    const auto held = live.params.find(std::string(key));
    if (held != live.params.end()) target.params.insert_or_assign(held->first, held->second);
  }
}

// Ranks the four corners by what is left of each share after its whole part, largest first. Shares
// of 2.5, 1.25, 3.75 and 0.5 with wholes of 2, 1, 3 and 0 leave 0.5, 0.25, 0.75 and 0.5, which
// gives the order 2, 0, 3, 1: corners 0 and 3 tie, and the lower index goes first.
std::array<std::uint8_t, 4> corner_remainder_order(const std::array<double, 4>& shares,
                                                   const std::array<std::uint32_t, 4>& whole) {
  std::array<std::uint8_t, 4> order{0, 1, 2, 3};
  std::array<double, 4> remainder{};
  for (std::size_t i = 0; i < 4; ++i) {
    const double left = shares[i] - static_cast<double>(whole[i]);
    // A NaN would break the sort's ordering; such a corner comes last.
    remainder[i] = std::isnan(left) ? -HUGE_VAL : left;
  }
  // Stable, so equal remainders keep the lower index first.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint8_t a, std::uint8_t b) { return remainder[a] > remainder[b]; });
  return order;
}

}  // namespace pellam
