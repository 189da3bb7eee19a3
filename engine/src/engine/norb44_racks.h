#pragma once
// Whether a Norb44 design needs its effect rack and the layers' pattern
// players: only while something on the panel uses them. The voice asks on
// every note-on and render, so none of these allocates.

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/src/control.h"
#include "engine/src/engine_design.h"

namespace engine {

// The rack's chains by index: layer A, layer B, aux, master.
inline constexpr std::array<std::string_view, 4> kRackChainNames{"fxa", "fxb", "fxx", "fxm"};
inline constexpr unsigned kRackPositions = 3;

// The design's "MODEL_NORB44_EFFECTS" stage is present and some rack position
// holds a unit, a layer sends to the aux chain or a layer's pattern is on.
bool norb44_racks_wanted(const EngineDesign& design, const ControlValues& values);

// Whether chain `chain` (0..3) holds a unit at `position` (1..3): its slot
// control ("fxb_slot3") rounds to anything but 0. Outside those ranges there
// is no such control and so no unit.
bool rack_slot_control(const EngineDesign& design, const ControlValues& values, std::size_t chain,
                       unsigned position);

// Layer 0 ("a_pat_on") or 1 ("b_pat_on") has its pattern at 0.5 or above.
bool layer_pattern_on(const EngineDesign& design, const ControlValues& values, std::size_t layer);

}  // namespace engine
