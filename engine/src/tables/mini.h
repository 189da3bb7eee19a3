#pragma once
// STUB: The Mini's controls: its three oscillators and the rest of its panel.

#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

void mini_controls(std::vector<Control>& controls);

}  // namespace engine
