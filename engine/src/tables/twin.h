#pragma once
// STUB: The Twin's controls: panel, envelope, filter and effect rows, each reasoned against what the manual states.

#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

void twin_controls(std::vector<Control>& controls, std::span<const StatedFigure> figures);

}  // namespace engine
