#pragma once
// The Pilot's design built by hand: the features "triple" and "oscillator",
// its table and the panel's always-present knobs its table leaves out
// ("tuning" at 0 within 700 cents, "cutoff" at 0.5, "resonance" and
// "env_mod" at 0).

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/pilot.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign pilot_test_design() {
  EngineDesign design = design_with({"triple", "oscillator"}, {},
                                    {{"tuning", -700, 700, 0},
                                     {"cutoff", 0, 1, 0.5},
                                     {"resonance", 0, 1, 0},
                                     {"env_mod", 0, 1, 0}});
  pilot_controls(design.controls.edit());
  return design;
}

}  // namespace engine::test
