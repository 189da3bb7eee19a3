#include "engine/src/tables/song.h"

namespace engine {

// STUB: adds nothing until the table is built.
void song_controls(std::vector<Control>&) {}

}  // namespace engine
