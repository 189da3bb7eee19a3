#pragma once
// The Wave model's stage notes: for each kind of stage the model's parts
// stand for, what the manual's model names for it and what the engine does
// instead. The design puts them on the Wave model's parts, in place of the
// notes those parts had, once the model's table is built.

#include <optional>
#include <string>
#include <vector>

#include "engine/src/catalogue/stage_kinds.h"
#include "engine/src/controls/control.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

// The notes of a stage of that kind, in order; none for a kind the model
// has no note for (accent, output, and every kind past the mixer but the
// clock).
std::optional<std::vector<std::string>> mixer_stage_note(StageKind kind);

// STUB: the whole table, not built yet.
void wave_controls(std::vector<Control>& controls, const ManualModel& manual);

}  // namespace engine
