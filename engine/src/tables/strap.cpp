#include "engine/src/tables/strap.h"

namespace engine {

// STUB: adds nothing until the table is built.
void strap_controls(std::vector<Control>&, std::span<const StatedFigure>, const ManualModel&) {}

}  // namespace engine
