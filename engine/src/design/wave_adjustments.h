#pragma once
// STUB: the Wave model's rewrite of its design's component texts and its
// clock note. It changes the design's components, which the tables below
// the design cannot see, so it lives with the design.

#include "engine/src/design/engine_design.h"

namespace engine {

void wave_adjustments(EngineDesign& design);

}  // namespace engine
