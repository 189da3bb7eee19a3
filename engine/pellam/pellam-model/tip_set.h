#pragma once
// tip.set: the short note a Sound's author pins to one parameter, with the
// range of values it speaks of. A Sound holds at most six, in "meta" →
// "tips", each {"key", "lo", "hi", "note"}; setting a key's Tip again
// replaces it where it stands, a null note removes it.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The change record that sets, replaces or removes the Tip of params'
// "key", with "what" {"key", "layered", "removed"}; doc is never changed.
CommandResult<nlohmann::json> tip_set_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                            const ParamTableView& view);

// "Tip on {label}" or "Removed Tip on {label}"; never fails.
std::string tip_set_describe(const nlohmann::json& row);
// The same with the command table's describe signature.
std::string tip_set_row_describe(const nlohmann::json& row, const ParamTableView& view);

// The commit step of tip.set: the list becomes "meta" → "tips" of a copy
// (no list removes "tips", and "meta" when nothing else is in it), and the
// record gains the description's members.
CommandResult<nlohmann::json> tip_set_body(const WorkingDoc& doc, nlohmann::json description,
                                           std::vector<nlohmann::json> tips);

}  // namespace pellam
