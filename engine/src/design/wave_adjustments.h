#pragma once
// The Wave model's rewrite of its design's components: its stage texts and
// notes, and on every clock part what the manual's model states about the
// crystal's figure and that the engine does not use it. It changes the
// design's components, which the tables below the design cannot see, so it
// lives with the design.

#include "engine/src/design/engine_design.h"

namespace engine {

// Rewrites the components in place; a second run gives the same design as
// one.
void wave_adjustments(EngineDesign& design);

}  // namespace engine
