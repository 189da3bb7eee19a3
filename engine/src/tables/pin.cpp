#include "engine/src/tables/pin.h"

namespace engine {

// STUB: adds nothing until the table is built.
void pin_controls(std::vector<Control>&) {}

}  // namespace engine
