#pragma once
// The Mini's design built by hand: its oscillator feature, the three blocks
// that choose the model, its table and the panel's always-present knobs
// ("cutoff" at 0.5, "resonance" and "env_mod" at 0, "volume" at 1).

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/mini.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign mini_test_design() {
  EngineDesign design = design_with(
      {"oscillator"},
      {block("oscillator-bank"), block("loudness-contour"), block("modulation-mix")},
      {{"cutoff", 0, 1, 0.5}, {"resonance", 0, 1, 0}, {"env_mod", 0, 1, 0}, {"volume", 0, 1, 1}});
  mini_controls(design.controls.edit());
  return design;
}

}  // namespace engine::test
