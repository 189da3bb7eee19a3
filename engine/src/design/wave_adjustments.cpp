#include "engine/src/design/wave_adjustments.h"

namespace engine {

// STUB: changes nothing until the adjustments are built.
void wave_adjustments(EngineDesign&) {}

}  // namespace engine
