#include "engine/src/tables/mini.h"

namespace engine {

// STUB: adds nothing until the table is built.
void mini_controls(std::vector<Control>&) {}

}  // namespace engine
