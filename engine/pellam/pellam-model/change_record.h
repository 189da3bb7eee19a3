#pragma once
// The change record: what one edit of a working document changed, each item
// with its value before ("old") and after ("new"). Redo replays the "new"
// side, undo the "old" side; the record is all they have.
//
// Members, each present only when it has content: "name" {old, new};
// "params" [{key, old, new}] by key (null for absent or not finite);
// "routes" {removed, added} (both always there); "ext" [{p, old, new}] with
// p [section] or [section, member]. A command may add members of its own
// for its sentence; the replay reads only these four.

#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

// The record that takes old_doc to new_doc. With keep_other_only_if_present
// a new_doc without "other" leaves "other" out of the comparison: the commit
// steps' copies never drop the other A/B slot on purpose. Cannot fail.
nlohmann::json doc_delta(const WorkingDoc& old_doc, const WorkingDoc& new_doc, bool keep_other_only_if_present);

// Replays the side ("old" or "new") of a record onto doc. A malformed record
// fails with "the row's payload is malformed ({detail})" and leaves doc as
// it was, byte for byte: the whole record is checked before anything is
// written.
CommandResult<void> replay_change(WorkingDoc& doc, const nlohmann::json& record, std::string_view side);

}  // namespace pellam
