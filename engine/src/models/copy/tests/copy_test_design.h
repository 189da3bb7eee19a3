#pragma once
// The Copy built by hand: its feature and its control table at the
// table's defaults, so that every pad sounds. Any key plays: the drum map's
// keys their pads, the others the "voice" pad transposed.

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/copy.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign copy_test_design(std::initializer_list<std::pair<std::string, double>> values = {}) {
  EngineDesign design = design_with({"copy"});
  copy_controls(design.controls.edit());
  store(design, values);
  return design;
}

// The drum map's keys in pad order.
inline constexpr int kCopyTestPadKeys[] = {36, 38, 41, 48, 37, 39, 56, 42, 46, 64, 63, 70};

}  // namespace engine::test
