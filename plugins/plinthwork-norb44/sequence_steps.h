#pragma once
// The step list that the step sequencer's host values become, as the engine
// takes it in a "sequence.set" command.

#include <cstddef>
#include <span>

#include "engine/src/commands/document_commands.h"

namespace norb44 {

// 16 steps, step i read from the values at first + 3i (pitch position),
// first + 3i + 1 (accent) and first + 3i + 2 (slide). A value past the list
// counts as 0. A step with a pitch position above 0 plays its transposition
// of the reference note (value 1); any other step is a rest at the
// reference note (value 0). Builds nothing on the heap.
engine::CommandSteps sequence_steps(std::span<const double> values, std::size_t first, double reference_note);

}  // namespace norb44
