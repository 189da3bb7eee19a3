#include "engine/src/tables/clav.h"

namespace engine {

// STUB: adds nothing until the table is built.
void clav_controls(std::vector<Control>&) {}

}  // namespace engine
