#pragma once
// The var.recall and var.rebase rows. A recall makes the live Sound sound
// like Variation n, like the base, or like the XY blend at a point, and is
// journaled as a difference of states. A rebase moves the base under the
// stored Variations: "keep" rewrites each row so that it sounds as before
// over the new base, "follow" leaves the rows to follow it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

struct RecalledVariation {
  SoundState state;
  std::string name;
};

// The base overlaid with the first row numbered n, and the row's name.
CommandResult<RecalledVariation> var_recall_body(std::span<const nlohmann::json> rows, const SoundState& base,
                                                 std::uint8_t n);

// The view is not read. Redo and undo are the state difference's own.
CommandResult<nlohmann::json> var_recall_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                               const ParamTableView& view);
std::string var_recall_describe(const nlohmann::json& payload, const ParamTableView& view);

// The rows rewritten against new_base (keep) or copied (follow).
CommandResult<std::vector<nlohmann::json>> var_rebase_body(std::span<const nlohmann::json> rows,
                                                           const SoundState& old_base, const SoundState& new_base,
                                                           bool keep);

// The payload also carries the document's "base" section before and after,
// so that the base moves with the rows in one step and a later recall lays
// the rows over the base they were written against.
CommandResult<nlohmann::json> var_rebase_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                               const ParamTableView& view);
CommandResult<void> var_rebase_redo(WorkingDoc& doc, const nlohmann::json& payload, const ParamTableView& view);
CommandResult<void> var_rebase_undo(WorkingDoc& doc, const nlohmann::json& payload, const ParamTableView& view);
std::string var_rebase_describe(const nlohmann::json& payload, const ParamTableView& view);

// Member "after" (redo) or "before" (undo), with the "base" side "new" or
// "old". A malformed payload changes nothing.
CommandResult<void> var_rebase_replay(WorkingDoc& doc, const nlohmann::json& payload, std::string_view member);

}  // namespace pellam
