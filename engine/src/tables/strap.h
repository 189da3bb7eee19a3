#pragma once
// STUB: The Strap's controls, read from what its manual states.

#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

void strap_controls(std::vector<Control>& controls, std::span<const StatedFigure> figures,
                    const ManualModel& manual);

}  // namespace engine
