#pragma once
// The cables of a state in the fixed-size form the audio side reads.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/plugin_state.h"

namespace host {

// Row r belongs to input jack r; bit s is set when a cable runs from output
// jack s into it.
using PatchMatrix = std::array<std::uint64_t, 64>;

// Cables naming unknown jacks set nothing; more than 64 jacks a side is a
// build fault of the definition and ends the process.
PatchMatrix patch_matrix(std::span<const std::string> outputs, std::span<const std::string> inputs,
                         std::span<const Cable> cables);

}  // namespace host
