#pragma once
// STUB: The Pads kit's controls.

#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

void pads_controls(std::vector<Control>& controls);

}  // namespace engine
