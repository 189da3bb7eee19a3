#pragma once
// STUB: The Copy's controls: the output level, the keyboard's voice, then four rows for each of its twelve pads.

#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

void copy_controls(std::vector<Control>& controls);

}  // namespace engine
