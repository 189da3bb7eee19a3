#pragma once
// The Quint's controls: fifty static rows, the five-voice synthesizer's panel
// (the oscillators, mixer, filter and amplifier envelopes, LFO, poly-mod,
// wheel-mod and the performance controls).

#include <span>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"

namespace engine {

// The fifty rows' names, in table order.
std::span<const std::string_view> quint_row_names();

// Replaces the Quint's controls in the list by name and appends its rows.
void quint_controls(std::vector<Control>& controls);

}  // namespace engine
