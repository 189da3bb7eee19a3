#include "engine/src/tables/copy.h"

namespace engine {

// STUB: adds nothing until the table is built.
void copy_controls(std::vector<Control>&) {}

}  // namespace engine
