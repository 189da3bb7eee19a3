#pragma once
// The difference between a working document and a Sound state, with the old
// and the new value of everything that changes, so that redo and undo replay
// one side or the other without computing anything again; the overlay that
// turns one state into another; and the sameness of route rows.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

// From the document (old side) to the state (new side): "params", "routes",
// "assign" and "assign_absent", each only when it carries something.
nlohmann::json diff_states(const WorkingDoc& doc, const SoundState& state);

// What SoundState::apply_json(reference, overlay) turns into the target,
// the XY pad aside; identical states give an empty object.
nlohmann::json state_overlay(const SoundState& reference, const SoundState& target);

// Replays the side "new" or "old" of a difference. All or nothing: a
// malformed entry anywhere leaves the document as it was.
CommandResult<void> replay_state_delta(WorkingDoc& doc, const nlohmann::json& delta, std::string_view side);
CommandResult<void> state_delta_redo(WorkingDoc& doc, const nlohmann::json& payload);
CommandResult<void> state_delta_undo(WorkingDoc& doc, const nlohmann::json& payload);

// The owners of both maps in byte order, each once.
std::vector<std::string> owner_union(const std::map<std::string, std::string>& first,
                                     const std::map<std::string, std::string>& second);

// The owner's pattern slots in the document's "steps" section, made (and
// the section and owner entry with it) where missing or of the wrong type.
nlohmann::json& steps_slots_of(WorkingDoc& doc, const std::string& owner);

// Numbers equal by their value as floats (1 equals 1.0), objects whatever
// their member order; null, booleans and texts only to the identical value.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace pellam
