#pragma once
// Whether a Norb44 design needs its effect rack and the layers' pattern
// players: only while something on the panel uses them. The voice asks on
// every note-on and render, so none of these allocates.

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"

namespace engine {

// The rack's chains by index: layer A, layer B, aux, master.
inline constexpr std::array<std::string_view, 4> kRackChainNames{"fxa", "fxb", "fxx", "fxm"};
inline constexpr unsigned kRackPositions = 3;

// The controls the racks check reads, in one fixed order (chains and
// positions as the slot names go, then the layer sends, then the patterns),
// so that a slot-bound reader can replay them by position.
struct Norb44RackReads {
  std::array<double, 12> slots{};
  std::array<double, 2> layer_sends{};
  std::array<double, 2> pattern_on{};
};

// `read(name)` gives a control's value in force.
template <class Read>
Norb44RackReads read_rack_controls(Read& read);

// The check on values already read: the stage is present and some slot
// rounds (half away from zero) to a unit, a layer sends or a pattern is on.
bool norb44_racks_wanted(bool has_effects_stage, const Norb44RackReads& reads);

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

inline constexpr std::array<std::string_view, 12> kRackSlotControls{
    "fxa_slot1", "fxa_slot2", "fxa_slot3", "fxb_slot1", "fxb_slot2", "fxb_slot3",
    "fxx_slot1", "fxx_slot2", "fxx_slot3", "fxm_slot1", "fxm_slot2", "fxm_slot3"};
inline constexpr std::array<std::string_view, 2> kLayerSendControls{"a_lay_send", "b_lay_send"};
inline constexpr std::array<std::string_view, 2> kLayerPatternControls{"a_pat_on", "b_pat_on"};

template <class Read>
Norb44RackReads read_rack_controls(Read& read) {
  Norb44RackReads r;
  for (std::size_t i = 0; i < r.slots.size(); ++i) r.slots[i] = read(kRackSlotControls[i]);
  for (std::size_t i = 0; i < r.layer_sends.size(); ++i) r.layer_sends[i] = read(kLayerSendControls[i]);
  for (std::size_t i = 0; i < r.pattern_on.size(); ++i) r.pattern_on[i] = read(kLayerPatternControls[i]);
  return r;
}

}  // namespace engine
