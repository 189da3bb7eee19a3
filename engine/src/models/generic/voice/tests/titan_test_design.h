#pragma once
// A Titan design built by hand: its four blocks, its control table, and the
// always-present tuning and volume its render reads.

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/titan.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign titan_test_design() {
  EngineDesign design = design_with(
      {},
      {block("tone-selectors"), block("touch-response"), block("ring-modulator"),
       block("memory-banks")},
      {{"tuning", -700.0, 700.0, 0.0}, {"volume", 0.0, 1.0, 1.0}});
  titan_controls(design.controls.edit());
  return design;
}

}  // namespace engine::test
