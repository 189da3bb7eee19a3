#pragma once
// The 64 modulation route slots of a Sound: when a route row has a slot, how
// the rows are stored in slot order, which slots are taken and in which
// order free ones are handed out; beside them the readers of number lists
// and the pruning of the put-aside material members that the document
// conversion shares.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-mod/mod_keys.h"
#include "engine/pellam/pellam-model/sound_material.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The row's "slot" when it is a whole number 1..64, else none (also for a
// row that is no object).
std::optional<std::uint8_t> route_row_slot(const nlohmann::json& row);

// "mod.{slot}.amount": where a route's amount lives, outside its row.
std::string route_amount_key(std::uint8_t slot);

// Stores the rows as "routes", stably sorted by slot (a row without one
// sorts as 0, so those come first in their order); no rows removes "routes".
void set_doc_routes(WorkingDoc& doc, std::vector<nlohmann::json> rows);

// Index 1..64: the slot is taken by a row of "routes" or of the "routes"
// kept in the "unknown" section. Index 0 is never set.
std::array<bool, 65> doc_routes(const WorkingDoc& doc);

// The free slots in handing-out order: those whose amount stands at its
// default (bit for bit) ascending, then those whose amount was left changed.
std::vector<std::uint8_t> free_route_slots(const WorkingDoc& doc, const ParamTableView& view);

// The slots of the rows that have one, in row order; with two lists, those
// of the first, then those of the second.
std::vector<std::uint8_t> route_slot_list(std::span<const nlohmann::json> rows);
std::vector<std::uint8_t> route_slot_list(std::span<const nlohmann::json> first,
                                          std::span<const nlohmann::json> second);

// The whole numbers among the values, others passed over.
std::vector<std::int64_t> json_integer_list(std::span<const nlohmann::json> values);
// One entry per value: its whole number, or none.
std::vector<std::optional<std::int64_t>> json_whole_number_list(std::span<const nlohmann::json> values);

// The pitch classes that are on, 0..11 ascending, as a JSON array.
nlohmann::json scale_note_list(const std::array<bool, 12>& flags);

// The keys of "material_fields" entries that no longer belong to a material
// (no material with that id, or a "hash" that is not the material's), in
// key order. A section that is no object has none.
std::vector<std::string> stale_material_fields(const nlohmann::json& section,
                                               std::span<const SoundMaterial> materials);

}  // namespace pellam
