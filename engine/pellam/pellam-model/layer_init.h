#pragma once
// layer.init: one layer back to its defaults and switched on. It adds layer
// B to a Sound ("Added" while B was off) and clears a layer that plays
// ("Initialised"): every control of the layer at its default, stored
// explicitly, its drawn curves, step patterns and material assignments gone,
// and the routes into it removed.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// Removes from "curves", "steps" and "assign", in that order, the entries
// whose key lies under the section; members left empty go.
void remove_section_entries(WorkingDoc& doc, std::string_view section);

// The commit step of layer.init for the layer 'a' or 'b', on a copy of doc.
CommandResult<nlohmann::json> layer_init_body(const WorkingDoc& doc, const ParamTableView& view, char layer);

// The change record with "what" {"verb", "layer"}; doc is never changed.
CommandResult<nlohmann::json> layer_init_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                               const ParamTableView& view);

// "Added Layer B", "Initialised Layer A"; "?" for what the payload lacks.
std::string layer_init_describe(const nlohmann::json& payload);
// The same with the command table's describe signature.
std::string layer_init_row_describe(const nlohmann::json& payload, const ParamTableView& view);

}  // namespace pellam
