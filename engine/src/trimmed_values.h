#pragma once
// The control values the models read: the design's stored values with the
// vintage trims applied. Built afresh on every call, so a command that
// changes the document or its vintage is heard at the next block or note.

#include <string>

#include "engine/src/control.h"
#include "engine/src/engine_design.h"
#include "engine/src/instrument_document.h"

namespace engine {

// Every stored value (names no control has included), then each trim of
// the vintage, in name order, applied to the first control of its name:
// the value (or the control's default when nothing is stored) is moved
// within the control's range and so ends inside it. A value that is not
// finite, or a control whose range is empty, is left as it is.
ControlValues trimmed_control_values(const EngineDesign& design);

// A "rejected" outcome carrying `reason` and a copy of the design's stored
// document; the design is unchanged.
CommandOutcome rejected_outcome(const EngineDesign& design, std::string reason);

}  // namespace engine
