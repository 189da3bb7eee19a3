#include "engine/src/tables/pads.h"

namespace engine {

// STUB: adds nothing until the table is built.
void pads_controls(std::vector<Control>&) {}

}  // namespace engine
