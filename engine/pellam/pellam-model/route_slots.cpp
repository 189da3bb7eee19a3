/*
 * Keeps track of route slots in a document held as JSON. Whether a row has a slot is decided in
 * one place, route_row_slot, and the sorting, the table of taken slots and the slot lists all ask
 * it, so they agree on which rows count. Finding a free slot joins two stores: the rows in the
 * document's sections say what is taken, while the amounts in doc.params set the order of the
 * rest. The other functions turn JSON values into plain lists, or back, without a document.
 */
#include "engine/pellam/pellam-model/route_slots.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"

namespace pellam {

std::optional<std::uint8_t> route_row_slot(const nlohmann::json& row) {
  const nlohmann::json* member = json_member(row, "slot");
  if (!member) return std::nullopt;
  const std::optional<std::int64_t> slot = json_whole_number(*member);
  // The range is checked on the 64-bit value, since 257 narrowed first would pass as slot 1.
  // mark_route_slots indexes its 65 entries with the result and relies on this bound.
  if (!slot || *slot < 1 || *slot > static_cast<std::int64_t>(kRouteSlotCount)) return std::nullopt;
  return static_cast<std::uint8_t>(*slot);
}

std::string route_amount_key(std::uint8_t slot) { return "mod." + std::to_string(slot) + ".amount"; }

void set_doc_routes(WorkingDoc& doc, std::vector<nlohmann::json> rows) {
  if (rows.empty()) {
    doc.sections.erase("routes");
    return;
  }
  // The keys are read once: a row's slot takes a JSON lookup and a number
  // check, which a comparison would otherwise repeat.
  std::vector<std::pair<std::uint8_t, std::size_t>> order;
  order.reserve(rows.size());
  // Slots 5, none, 2, 5 give the pairs (5,0), (0,1), (2,2), (5,3), and the rows are stored in the
  // order 1, 2, 0, 3.
  for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(route_row_slot(rows[i]).value_or(0), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  nlohmann::json sorted = nlohmann::json::array();
  // Each index occurs once in the order, so no row is read again after it has been moved out.
  for (const auto& entry : order) sorted.push_back(std::move(rows[entry.second]));
  doc.sections["routes"] = std::move(sorted);
}

namespace {

void mark_route_slots(const nlohmann::json& rows, std::array<bool, 65>& taken) {
  if (!rows.is_array()) return;
  for (const nlohmann::json& row : rows) {
    if (const auto slot = route_row_slot(row)) taken[*slot] = true;
  }
}

}  // namespace

std::array<bool, 65> doc_routes(const WorkingDoc& doc) {
  std::array<bool, 65> taken{};
  if (const nlohmann::json* routes = doc_section(doc, "routes")) mark_route_slots(*routes, taken);
  // Rows the conversion refused still hold their slot, so that a new route
  // never lands on one the user may yet repair.
  if (const nlohmann::json* unknown = doc_section(doc, "unknown")) {
    if (const nlohmann::json* kept = json_member(*unknown, "routes")) mark_route_slots(*kept, taken);
  }
  return taken;
}

std::vector<std::uint8_t> free_route_slots(const WorkingDoc& doc, const ParamTableView& view) {
  const std::array<bool, 65> taken = doc_routes(doc);
  std::vector<std::uint8_t> untouched;
  std::vector<std::uint8_t> changed;
  for (std::uint8_t slot = 1; slot <= kRouteSlotCount; ++slot) {
    if (taken[slot]) continue;
    const std::string key = route_amount_key(slot);
    const std::optional<std::uint16_t> row = param_row_find(view, key);
    const double fallback = row ? param_row_default(view, *row) : 0.0;
    // A slot whose key is not in doc.params counts as at rest, the same as one that holds the
    // default.
    const auto held = doc.params.find(key);
    // Bit patterns, not ==: an amount left at -0.0 was moved by someone and
    // a new route should not inherit it before a slot that is truly at rest.
    const bool moved = held != doc.params.end() &&
                       std::bit_cast<std::uint64_t>(held->second) != std::bit_cast<std::uint64_t>(fallback);
    (moved ? changed : untouched).push_back(slot);
  }
  // With slots 1 and 3 taken and slot 2 left at 0.5 over a default of 0, the result is 4, 5 and so
  // on up to 64, then 2.
  untouched.insert(untouched.end(), changed.begin(), changed.end());
  return untouched;
}

std::vector<std::uint8_t> route_slot_list(std::span<const nlohmann::json> rows) { return route_slot_list(rows, {}); }

std::vector<std::uint8_t> route_slot_list(std::span<const nlohmann::json> first,
                                          std::span<const nlohmann::json> second) {
  std::vector<std::uint8_t> slots;
  for (const std::span<const nlohmann::json> rows : {first, second}) {
    for (const nlohmann::json& row : rows) {
      if (const auto slot = route_row_slot(row)) slots.push_back(*slot);
    }
  }
  return slots;
}

std::vector<std::int64_t> json_integer_list(std::span<const nlohmann::json> values) {
  std::vector<std::int64_t> out;
  for (const nlohmann::json& value : values) {
    if (const auto whole = json_whole_number(value)) out.push_back(*whole);
  }
  return out;
}

// Positions are kept: for 3, a value that is no whole number, and 5, this gives 3, none, 5, where
// json_integer_list gives 3, 5.
std::vector<std::optional<std::int64_t>> json_whole_number_list(std::span<const nlohmann::json> values) {
  std::vector<std::optional<std::int64_t>> out;
  out.reserve(values.size());
  for (const nlohmann::json& value : values) out.push_back(json_whole_number(value));
  return out;
}

nlohmann::json scale_note_list(const std::array<bool, 12>& flags) {
  // Starting from array() makes a scale with no pitch on come out as [] and not as null.
  nlohmann::json notes = nlohmann::json::array();
  for (std::size_t pitch = 0; pitch < flags.size(); ++pitch) {
    if (flags[pitch]) notes.push_back(static_cast<std::int64_t>(pitch));
  }
  return notes;
}

std::vector<std::string> stale_material_fields(const nlohmann::json& section,
                                               std::span<const SoundMaterial> materials) {
  std::vector<std::string> stale;
  if (!section.is_object()) return stale;
  for (const auto& [id, entry] : section.items()) {
    const auto material = std::find_if(materials.begin(), materials.end(),
                                       [&id](const SoundMaterial& m) { return m.id == id; });
    bool belongs = false;
    if (material != materials.end() && entry.is_object()) {
      const auto hash = entry.find("hash");
      // get_ref throws on a value of another type, so the text check has to come first; a hash
      // that is absent or no text leaves the entry stale.
      belongs = hash != entry.end() && hash->is_string() && hash->get_ref<const std::string&>() == material->hash;
    }
    if (!belongs) stale.push_back(id);
  }
  return stale;
}

}  // namespace pellam
