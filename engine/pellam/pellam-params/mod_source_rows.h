#pragma once
// Rows of the modulation sources: four envelopes, eight LFOs, four random
// sources and four combiners. Each builder pushes all instances of its
// family in instance order, each instance under a section of its own
// ("LFO 3"), and leaves the section at its last instance's title.

#include <span>
#include <string_view>

#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

void envelope_rows(RowBuilder& builder);
void lfo_rows(RowBuilder& builder);
void random_rows(RowBuilder& builder);
void combiner_rows(RowBuilder& builder);

// The positions of a combiner's input rows: "None" at 0, the 55 modulation
// sources one higher than their numbers, then "Layer A", "Layer B" and
// "Sidechain", which only a first input takes. Position n + 1 is also the
// display name of source n.
std::span<const std::string_view> combiner_input_labels();

}  // namespace pellam
