#pragma once
// The manual model every instance reads: the Norb44's blocks, behaviours and
// unknowns, and one stated value for each control of its table. The values
// are derived from the control table, so a control added there shows up
// here without a second list to keep in step.

#include <string_view>

#include "engine/src/documents/manual_model.h"

namespace engine {

// The document as pretty-printed JSON (one blank of indent a level, no line
// feed at the end). Built on first use by whichever thread comes first and
// kept for the life of the process.
std::string_view builtin_manual_model_text();

// The same document as the record `read_manual_model` makes of the text,
// built straight from the tables. Built on first use and kept likewise.
const ManualModel& builtin_manual_model();

}  // namespace engine
