#include "engine/src/tables/click.h"

#include <string>
#include <utility>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {
namespace {

constexpr std::string_view kClickMachineLeadIn =
    "the engine's own: the service notes state no span for this front-panel control, so its range and starting "
    "value are modelled";

constexpr std::string_view kClickLeadIn =
    "the engine's own: the service notes describe this voice's circuit and state no span for its front-panel "
    "control, so its range and starting value are modelled";

// The lane's voice; the lane table is checked against the voices when the
// program is compiled, so there always is one.
constexpr const ClickVoice& click_lane_voice(std::string_view lane) {
  return *std::ranges::find(kClickVoiceTable, lane, [](const ClickVoice& v) { return v.entry.id; });
}

}  // namespace

std::vector<Control> click_voice_rows() { return kit_voice_rows(kClickVoiceTable, kClickLeadIn, kClickRows); }

std::vector<Control> click_step_rows() {
  std::vector<Control> rows;
  rows.reserve(kClickLaneTable.size() * kClickSteps);
  for (const ClickLane& lane : kClickLaneTable) {
    const KitVoiceEntry& voice = click_lane_voice(lane.id).entry;
    const std::string lower = ascii_lower(voice.label);
    for (unsigned n = 1; n <= kClickSteps; ++n) {
      const std::string step = std::to_string(n);
      Control c;
      c.name = intern_control_name(std::string(lane.id) + "_step_" + step);
      c.label = std::string(voice.label) + " STEP " + step;
      c.unit = "positions";
      c.min = 0;
      c.max = 1;
      c.default_value = (lane.struck >> (n - 1)) & 1u ? 1 : 0;
      c.source = "no pattern found in the manual model";
      c.note = "positions (0, Off; 1, On): step " + step + " of the " + lower +
               " lane, struck when the bench's sequencer passes it; the starting pattern is the one the "
               "drawing prints";
      rows.push_back(std::move(c));
    }
  }
  return rows;
}

void click_controls(std::vector<Control>& controls) {
  std::vector<Control> rows = controls_from_rows(kClickMachineRows, kClickMachineLeadIn, RowsVariant::Plain);
  std::vector<Control> voices = click_voice_rows();
  std::vector<Control> steps = click_step_rows();
  rows.reserve(rows.size() + voices.size() + steps.size());
  for (Control& voice : voices) rows.push_back(std::move(voice));
  for (Control& step : steps) rows.push_back(std::move(step));
  place_table(controls, std::move(rows));
}

}  // namespace engine
