#pragma once
// STUB: The Pin's controls: two oscillators' mix rows, the panel rows, the 256 pins of its matrix and five last rows.

#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

void pin_controls(std::vector<Control>& controls);

}  // namespace engine
