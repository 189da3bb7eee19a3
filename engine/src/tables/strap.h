#pragma once
// The Strap's controls: a monophonic voice with four sources in a mixer, a
// high-pass ahead of a low-pass, one envelope, an LFO that also clocks an
// arpeggiator and a step sequencer, range and transpose switches, a bender
// and a portamento. Each control reads its figures from the manual where
// the manual states them (a range, an unknown, the switch stops, a dispute,
// a sequence length) and says so in its source and note, else it carries
// the engine's own figures and says that instead.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

// Every row of the table, "reference_pitch" included, though the table
// copies that one only from a design that already holds it.
inline constexpr std::size_t kStrapRowCount = 38;

// The names of the table's rows, in table order: what the Strap's voice owns.
std::span<const std::string_view, kStrapRowCount> strap_row_names();

// The manual's names for the sequencer's length, in the order they are
// sought; a stated length below one step is none.
inline constexpr std::string_view kStrapLengthNames[] = {"sequencer length", "maximum steps"};
inline constexpr double kStrapLeastLength = 1.0;

// One of the names above, compared byte for byte.
bool strap_owns_control(std::string_view name);

// Builds the 37 controls (38 with the design's "reference_pitch", copied
// eleventh) from the design's stated figures and its manual, then replaces
// the list's controls of the same names with them, appended in table order.
void strap_controls(std::vector<Control>& controls, std::span<const StatedFigure> figures,
                    const ManualModel& manual);

}  // namespace engine
