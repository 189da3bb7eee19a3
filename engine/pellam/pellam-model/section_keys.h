#pragma once
// Sections of the Sound named by a key prefix, and what the section
// commands share: which keys a section holds, how a key of one section
// maps onto another, how a layer-owned source follows a copy, the layer
// parameter of the layer commands, and the one rule by which they remove a
// route.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// Some key of the table lies under the name (key_under_prefix).
bool section_exists(const ParamTableView& view, std::string_view section);

// The table's keys under the prefix, in table order.
std::vector<std::string> keys_of_section(const ParamTableView& view, std::string_view prefix);

// The key moved from one section onto another ("a.s1.semi" from "a.s1" to
// "b.s2" is "b.s2.semi"); none for a key outside the source.
std::optional<std::string> map_section_key(std::string_view key, std::string_view from, std::string_view to);

// A section's layer letter: the part before the first "." when it is "a" or
// "b" exactly.
std::optional<char> section_layer_letter(std::string_view section);

// "a.pat", "b.pat", "a.aenv" and "b.aenv" of the source layer move to the
// target layer when both letters are given and differ; every other key
// comes back unchanged.
std::string move_layer_source(std::string_view key, std::optional<char> from, std::optional<char> to);

// A list of route slots, each a whole number 1..64 or an object whose
// "slot" is one; anything else refuses the whole list with "removed_routes
// lists route slots".
CommandResult<std::vector<std::uint8_t>> removed_route_slots(const nlohmann::json& list);

// The params' member as a layer letter 'a' or 'b': a text, any letter case,
// optionally after "layer "; "{name} is required (text)" or "{name} is A or
// B".
CommandResult<char> read_layer_param(const nlohmann::json& params, std::string_view name);

// Removes the route rows the test picks, by the removal rule: a row with a
// whole slot 1..64 sets "mod.{slot}.amount" back to its row's default (0
// without a row) and forgets the slot's drawn curve and set-aside route
// members; the rows left are stored in slot order. Gives how many went.
std::size_t remove_routes_where(WorkingDoc& doc, const ParamTableView& view,
                                const std::function<bool(const nlohmann::json& row)>& picked);

// The rows whose "dst" is a text under the section.
std::size_t remove_routes_under(WorkingDoc& doc, const ParamTableView& view, std::string_view section);

}  // namespace pellam
