#pragma once
// Rows of the modulation sources: four envelopes, eight LFOs, four random
// sources and four combiners. Each builder pushes all instances of its
// family in instance order, each instance under a section of its own
// ("LFO 3"), and leaves the section at its last instance's title.

#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

void envelope_rows(RowBuilder& builder);
void lfo_rows(RowBuilder& builder);
void random_rows(RowBuilder& builder);
void combiner_rows(RowBuilder& builder);

}  // namespace pellam
