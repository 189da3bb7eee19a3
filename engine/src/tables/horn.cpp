#include "engine/src/tables/horn.h"

namespace engine {

// STUB: adds nothing until the table is built.
void horn_controls(std::vector<Control>&) {}

}  // namespace engine
