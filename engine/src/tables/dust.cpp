#include "engine/src/tables/dust.h"

#include <utility>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/tables/kit_panel_lead_in.h"

namespace engine {
namespace {

constexpr std::string_view kDustLeadIn =
    "the engine's own: the service notes describe the sound memory and the channel it plays through in a "
    "sentence and state no span for any one source's own numbers, so their ranges and starting values are "
    "modelled";

}  // namespace

std::vector<Control> dust_source_rows() { return kit_voice_rows(kDustSourceTable, kDustLeadIn, kDustRows); }

void dust_controls(std::vector<Control>& controls) {
  std::vector<Control> rows = controls_from_rows(kDustPanelRows, kKitPanelLeadIn, RowsVariant::Plain);
  std::vector<Control> sources = dust_source_rows();
  rows.reserve(rows.size() + sources.size());
  for (Control& source : sources) rows.push_back(std::move(source));
  place_table(controls, std::move(rows));
}

}  // namespace engine
