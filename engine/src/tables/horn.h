#pragma once
// STUB: The Horn's controls: its two parts, upper and lower, and its global rows.

#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

void horn_controls(std::vector<Control>& controls);

}  // namespace engine
