#include "engine/src/tables/grid.h"

#include <utility>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/tables/kit_panel_lead_in.h"

namespace engine {

std::vector<Control> grid_voice_rows() {
  return kit_voice_rows(kGridVoiceTable, kKitCircuitSentenceLeadIn, kGridRows);
}

void grid_controls(std::vector<Control>& controls) {
  std::vector<Control> rows = controls_from_rows(kGridMachineRows, kKitPanelLeadIn, RowsVariant::Plain);
  std::vector<Control> voices = grid_voice_rows();
  rows.reserve(rows.size() + voices.size());
  for (Control& voice : voices) rows.push_back(std::move(voice));
  place_table(controls, std::move(rows));
}

}  // namespace engine
