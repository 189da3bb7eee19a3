#pragma once
// Which of a design's controls nothing in the engine acts on: a control of
// a stage the design lacks, or one that the model playing the design does
// not read. The binding works this out once; the document store and the
// voices keep the other controls.

#include <string_view>
#include <vector>

#include "engine/src/design/engine_design.h"

namespace engine {

// The names of the unused controls (and of the Norb44 views the build
// switches off); a name may stand twice. The views point at control names
// and static tables, so they live as long as the design's controls.
std::vector<std::string_view> unused_control_notes(const EngineDesign& design);

}  // namespace engine
