#pragma once
// lock.set: locks sections, single keys, the routes, the tuning and the MPE
// group against the randomising commands, or marks keys Never randomise.
// The lock set lives in the document's "locks" section in one normal form:
// sorted lists without repeats, switches only while true, and no section at
// all when nothing is locked or marked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The change record of params' edit of the lock set, with "what" {"on",
// "never", "items", "label"}; doc is never changed.
CommandResult<nlohmann::json> lock_set_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                             const ParamTableView& view);

// "Locked {subject}", "Unlocked {subject}", "Marked Never randomise:
// {subject}" or "Cleared Never randomise on {subject}"; never fails.
std::string lock_set_describe(const nlohmann::json& row);
// The same with the command table's describe signature.
std::string lock_set_row_describe(const nlohmann::json& row, const ParamTableView& view);

// Adds the texts to (on) or removes them from (off) the list member of the
// lock set being edited; the list keeps its text elements only, sorted by
// byte order, and an emptied list leaves the object.
void lock_list_update(bool on, std::string_view member, const std::vector<std::string>& texts,
                      nlohmann::json& locks);

// The lock set's normal form, or none when nothing is left in it. Members
// other than the three lists and the three switches are dropped.
std::optional<nlohmann::json> normalise_locks(const nlohmann::json& locks);

// The commit step of lock.set: a copy's "locks" becomes the new lock set
// (none removes it), and the record gains extra's members.
CommandResult<nlohmann::json> lock_set_body(const WorkingDoc& doc, nlohmann::json extra,
                                            std::optional<nlohmann::json> locks);

}  // namespace pellam
