#pragma once
// The Sextet's design built by hand: the three blocks that pick its voice,
// the panel's tuning and volume, and the model's own table of controls
// with their ranges and defaults.

#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/sextet.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign sextet_test_design() {
  EngineDesign design = design_with(
      {}, {block("oscillator-slop"), block("poly-mod"), block("arpeggiator")},
      {{"tuning", -700.0, 700.0, 0.0}, {"volume", 0.0, 1.0, 1.0}, {"voices", 1.0, 16.0, 8.0}});
  sextet_controls(design.controls.edit());
  return design;
}

}  // namespace engine::test
