/*
 * Decides from the control values whether the effect rack is needed; the design overload gathers
 * them through read_rack_controls and hands them to the overload for values already read, so both
 * apply the same thresholds.
 */
#include "engine/src/models/norb44/rig/norb44_racks.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/models/norb44/voice/norb44_settings.h"

namespace engine {

namespace {

// A slot control's value names a unit when it rounds half away from zero to
// anything but 0 (NaN gives 0).
bool slot_holds_unit(double value) { return saturating_i32(common::round_half_away(value)) != 0; }

}  // namespace

bool rack_slot_control(const EngineDesign& design, const ControlValues& values, std::size_t chain,
                       unsigned position) {
  // Position 0 has to stop here: for chain 1 the index below would land on "fxa_slot3", and for
  // chain 0 it would wrap.
  if (chain >= kRackChainNames.size() || position < 1 || position > kRackPositions) return false;
  // Chain 1, position 3 gives 1 * 3 + 3 - 1 = 5, "fxb_slot3".
  return slot_holds_unit(
      control_value(design.controls, kRackSlotControls[chain * kRackPositions + position - 1], values));
}

bool layer_pattern_on(const EngineDesign& design, const ControlValues& values, std::size_t layer) {
  if (layer >= kLayerPatternControls.size()) return false;
  return control_value(design.controls, kLayerPatternControls[layer], values) >= 0.5;
}

bool norb44_racks_wanted(bool has_effects_stage, const Norb44RackReads& r) {
  if (!has_effects_stage) return false;
  // A slot at 0.4 rounds to 0 and doesn't count, while 0.5 or -0.5 does; a NaN send or pattern
  // compares false.
  return std::ranges::any_of(r.slots, slot_holds_unit) ||
         std::ranges::any_of(r.layer_sends, [](double send) { return send > 0.0; }) ||
         std::ranges::any_of(r.pattern_on, [](double on) { return on >= 0.5; });
}

bool norb44_racks_wanted(const EngineDesign& design, const ControlValues& values) {
  if (!has_model_component(design, "MODEL_NORB44_EFFECTS")) return false;
  // Named because read_rack_controls takes its reader by non-const reference.
  Norb44MapRead read{design.controls, values};
  return norb44_racks_wanted(true, read_rack_controls(read));
}

}  // namespace engine
