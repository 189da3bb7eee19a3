#pragma once
// STUB: The Clav's controls: its panel and sequencer rows, then a level and a phase for each of its 24 partials.

#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

void clav_controls(std::vector<Control>& controls);

}  // namespace engine
