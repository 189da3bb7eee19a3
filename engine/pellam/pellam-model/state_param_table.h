#pragma once
// The process-wide table of the rows a Sound's state is made of: the Pellam
// rows followed by rows for the plug-in's own host parameters, which the
// engine hands over once, when it is built, before anything reads them. It
// is set once and read-only after: no table is ever built on the audio
// thread.

#include <span>
#include <vector>

#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

// The first call makes the table the global rows followed by a copy of
// `rows`; every later call leaves it as it is and drops its rows.
void init_state_param_table(std::span<const ParamRow> rows);

// The table, or null while no one has set it (readers then use the global
// table alone).
const std::vector<ParamRow>* state_param_table();

}  // namespace pellam
