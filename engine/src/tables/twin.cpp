#include "engine/src/tables/twin.h"

namespace engine {

// STUB: adds nothing until the table is built.
void twin_controls(std::vector<Control>&, std::span<const StatedFigure>) {}

}  // namespace engine
