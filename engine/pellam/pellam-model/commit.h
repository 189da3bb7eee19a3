#pragma once
// The commit step of the change-family commands: the command's edit runs on
// a copy of the document, and the record of what it changed (doc_delta) is
// the payload. The document itself changes only when the record is redone.

#include <functional>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

using SoundEdit = std::function<CommandResult<void>(WorkingDoc&)>;

// The edit's error comes back unchanged and nothing is recorded. On success
// the record gains extra's members (an extra that is no object is dropped),
// each replacing the record's member of that name.
CommandResult<nlohmann::json> commit_sound_edit(const WorkingDoc& doc, nlohmann::json extra, const SoundEdit& edit);

}  // namespace pellam
