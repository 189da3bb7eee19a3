#include "engine/src/tables/grid.h"

namespace engine {

std::vector<Control> grid_voice_rows() {
  return kit_voice_rows(kGridVoiceTable, kKitCircuitSentenceLeadIn, kGridRows);
}

// STUB: adds nothing until the table is built.
void grid_controls(std::vector<Control>&) {}

}  // namespace engine
