#pragma once
// Which of the fallback voices a design that no named model claims plays:
// two oscillators side by side, or one duophonic voice.

#include "engine/src/engine_design.h"

namespace engine {

bool is_two_osc_design(const EngineDesign& design);
bool is_duophonic_design(const EngineDesign& design);

}  // namespace engine
