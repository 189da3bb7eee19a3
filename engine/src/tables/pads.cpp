#include "engine/src/tables/pads.h"

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"

namespace engine {
namespace {

constexpr std::string_view kPadsLeadIn =
    "the engine's own: the design's own surface states the span, and the service notes state none for the "
    "front panel, so the starting value is the engine's own figure";

}  // namespace

void pads_controls(std::vector<Control>& controls) {
  place_table(controls, controls_from_rows(kPadsRows, kPadsLeadIn, RowsVariant::Plain));
}

}  // namespace engine
