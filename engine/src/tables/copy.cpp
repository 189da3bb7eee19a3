#include "engine/src/tables/copy.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "engine/src/controls/control_edits.h"
#include "engine/src/tables/static_rows.h"

namespace engine {
namespace {

// The service notes give no span for any of the panel's controls.
constexpr std::string_view kCopyLeadIn =
    "the engine's own: the service notes state no span for this front-panel control, so its range and starting "
    "value are modelled";

// A row before the pads', whose source names what was looked for rather
// than its label.
struct CopyFixedRow {
  ControlRow row;
  std::string_view sought;  // "no {sought} found in the manual model"
};

constexpr std::array<CopyFixedRow, 2> kCopyFixedRows{{
    {{"out_level", "OUTPUT LEVEL", "0 to 1", 0, 1, 0.8,
      "the master output level of the summed voices, the drawing prints it in decibels, the engine takes a share "
      "of full"},
     "output level"},
    {{"voice", "VOICE", "voices", 1, 12, 1,
      "the voice the keyboard plays: a key that is no pad's note plays this voice, transposed from the voice's own "
      "note (its root key) by the distance between the keys, as a sampler's keyboard does; the drawing's voice "
      "selector, 01 to 12; it starts on the first pad, the bass"},
     "voice number"},
}};

// Every pad's rows: the key follows the pad's id in the name, the label
// follows its label.
constexpr auto kCopyItems = std::to_array<ControlRow>({
    {"start", "START", "units", 0, 9999, 0,
     "where the read-out begins in the stored sample: nought is its first frame, 9999 half way through it (the "
     "drawing prints a start of 0000 to 9999)"},
    {"pitch", "PITCH", "semitones", -12, 12, 0,
     "the read-out rate against the sample's own, up to an octave either way, the span the drawing prints; the "
     "output filter follows it"},
    {"level", "LEVEL", "0 to 1", 0, 1, 0.8, "the voice's share of full at the mix"},
    {"decay", "DECAY", "0 to 1", 0, 1, 1,
     "one plays the sample's own tail, less fades it out sooner, down to a short chop: the engine's own law"},
});
static_assert(rows_in_order(kCopyItems));

constexpr bool copy_fixed_rows_in_order() {
  for (const CopyFixedRow& fixed : kCopyFixedRows) {
    if (!rows_in_order(std::span<const ControlRow>(&fixed.row, 1))) return false;
  }
  return true;
}
static_assert(copy_fixed_rows_in_order());

constexpr auto kCopyFixedNames = [] {
  std::array<std::string_view, kCopyFixedRows.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kCopyFixedRows[i].row.name;
  return names;
}();
constexpr auto kCopyItemKeys = row_names(kCopyItems);

}  // namespace

std::span<const std::string_view> copy_fixed_names() { return kCopyFixedNames; }

std::span<const std::string_view> copy_item_keys() { return kCopyItemKeys; }

void copy_controls(std::vector<Control>& controls) {
  std::vector<Control> rows;
  rows.reserve(kCopyFixedRows.size() + kCopyPads.size() * kCopyItems.size());
  for (const CopyFixedRow& fixed : kCopyFixedRows) {
    const ControlRow& row = fixed.row;
    Control c = Control::make(kCopyLeadIn, row.name, row.label, row.min, row.max, row.default_value, row.unit,
                              row.help);
    c.source = "no " + std::string(fixed.sought) + " found in the manual model";
    rows.push_back(std::move(c));
  }
  for (const CopyPad& pad : kCopyPads) {
    for (const ControlRow& item : kCopyItems) {
      rows.push_back(Control::grouped(pad.id, pad.label, item.name, item.label, item.min, item.max,
                                      item.default_value, item.unit, kCopyLeadIn, item.help));
    }
  }
  place_table(controls, std::move(rows));
}

}  // namespace engine
