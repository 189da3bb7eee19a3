#pragma once
// The var.store row: stores the live Sound, or the XY blend at a point, as
// Variation n; renames a stored Variation; or puts a Variation (or the base)
// on one corner of the XY pad. The payload holds the row or corners before
// and after, so that redo and undo need nothing else.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The view is not read: the states walk the global parameter table.
CommandResult<nlohmann::json> var_store_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                              const ParamTableView& view);
CommandResult<void> var_store_redo(WorkingDoc& doc, const nlohmann::json& payload, const ParamTableView& view);
CommandResult<void> var_store_undo(WorkingDoc& doc, const nlohmann::json& payload, const ParamTableView& view);
std::string var_store_describe(const nlohmann::json& payload, const ParamTableView& view);

// Side "new" (redo) or "old" (undo). A malformed payload changes nothing.
CommandResult<void> var_store_replay(WorkingDoc& doc, const nlohmann::json& payload, std::string_view side);

}  // namespace pellam
