/*
 * Decides whether the effects are needed by reading controls in turn, rack slots, then layer
 * sends, then layer patterns, stopping at the first in use; it keeps no state between calls.
 */
#include "engine/src/engine/norb44_racks.h"

#include <cmath>

#include "engine/src/numeric_conversions.h"

namespace engine {

namespace {

// Spelled out so that no name is put together per note or per block.
constexpr std::array<std::array<std::string_view, kRackPositions>, kRackChainNames.size()>
    kRackSlotNames{{
        {"fxa_slot1", "fxa_slot2", "fxa_slot3"},
        {"fxb_slot1", "fxb_slot2", "fxb_slot3"},
        {"fxx_slot1", "fxx_slot2", "fxx_slot3"},
        {"fxm_slot1", "fxm_slot2", "fxm_slot3"},
    }};

constexpr std::array<std::string_view, 2> kLayerSendNames{"a_lay_send", "b_lay_send"};
constexpr std::array<std::string_view, 2> kLayerPatternNames{"a_pat_on", "b_pat_on"};

}  // namespace

bool rack_slot_control(const EngineDesign& design, const ControlValues& values, std::size_t chain,
                       unsigned position) {
  // Positions count from 1 but the table from 0, so position 0 must be turned away before the
  // unsigned subtraction below wraps.
  if (chain >= kRackSlotNames.size() || position < 1 || position > kRackPositions) return false;
  const double v = control_value(design.controls, kRackSlotNames[chain][position - 1], values);
  // Halves round away from zero: 0.4 gives 0 and an empty slot, while 0.5 gives 1 and -0.5 gives
  // -1, both occupied.
  return saturating_i32(std::round(v)) != 0;
}

bool layer_pattern_on(const EngineDesign& design, const ControlValues& values, std::size_t layer) {
  if (layer >= kLayerPatternNames.size()) return false;
  return control_value(design.controls, kLayerPatternNames[layer], values) >= 0.5;
}

bool norb44_racks_wanted(const EngineDesign& design, const ControlValues& values) {
  // Without the stage, no control can call the racks in.
  if (!has_model_component(design, "MODEL_NORB44_EFFECTS")) return false;
  for (std::size_t chain = 0; chain < kRackChainNames.size(); ++chain) {
    for (unsigned position = 1; position <= kRackPositions; ++position) {
      if (rack_slot_control(design, values, chain, position)) return true;
    }
  }
  for (std::string_view send : kLayerSendNames) {
    // Sends are amounts, not switches: 0.01 is already enough here, whereas a pattern needs 0.5.
    if (control_value(design.controls, send, values) > 0.0) return true;
  }
  for (std::size_t layer = 0; layer < kLayerPatternNames.size(); ++layer) {
    if (layer_pattern_on(design, values, layer)) return true;
  }
  return false;
}

}  // namespace engine
