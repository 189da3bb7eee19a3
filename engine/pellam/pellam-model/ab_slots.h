#pragma once
// The A and B slots of the Sound: one is the live Sound of the document, the
// other is kept whole, as a Sound document, in the section "other"; "slot"
// says which is live ("B", else A). ab.select switches to the other slot,
// exchanging only the Sound content (its name, the parameters that belong
// to the Sound, and the Sound's sections); the instrument's parameters and
// sections ("locks", "maps", ...) stay. ab.copy copies the live Sound into
// the other slot.

#include <string>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// "B" when "slot" is exactly the text "B", else "A".
std::string live_slot(const WorkingDoc& doc);

// Whether the key's parameter belongs to the Sound: every key but those of
// rows kept outside it (the project flag); a key that is no row does.
bool is_sound_param(const ParamTableView& view, const std::string& key);

// Removes the name, the Sound's parameters and its sections.
void clear_sound_content(WorkingDoc& doc, const ParamTableView& view);

// The commit of a new other slot: the change record of "other" becoming the
// document, with extra's members added. Cannot fail.
nlohmann::json other_slot_body(const WorkingDoc& doc, nlohmann::json extra, nlohmann::json other);

// ab.select: the payload carries both sides whole ("cur_raw", the live Sound
// content as it is; "cur_norm", the live Sound as a document; "other";
// "from", "to", "had_slot", "what"), so redo and undo are its own.
CommandResult<nlohmann::json> ab_select_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                              const ParamTableView& view);
CommandResult<void> ab_select_redo(WorkingDoc& doc, const nlohmann::json& payload, const ParamTableView& view);
CommandResult<void> ab_select_undo(WorkingDoc& doc, const nlohmann::json& payload, const ParamTableView& view);
// "Switched to {to}" ("B" when the payload does not say).
std::string ab_select_describe(const nlohmann::json& payload, const ParamTableView& view);

// ab.copy: the change record of the live Sound's document becoming "other",
// with "what" {from, to}; the table's change pair replays it.
CommandResult<nlohmann::json> ab_copy_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                            const ParamTableView& view);
// "Copied {from} → {to}", "?" for a letter the payload lacks.
std::string ab_copy_describe(const nlohmann::json& payload, const ParamTableView& view);

}  // namespace pellam
