#pragma once
// The process-wide table of Pellam parameter rows. A row's index is its slot
// in the parameter bank. Built on first use by whichever thread comes first
// (the others wait), never changed afterwards, so every thread, the audio
// thread included, reads it without locks and slots kept anywhere stay valid
// for the life of the process.

#include <vector>

#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

const std::vector<ParamRow>& param_table();

// The one ParamTableView over param_table().
const ParamTableView& param_table_view();

}  // namespace pellam
