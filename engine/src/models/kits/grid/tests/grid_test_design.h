#pragma once
// The Grid built by hand: its two blocks (found by their names) and its control table at the
// table's defaults, with `values` stored over them.

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/grid.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign grid_test_design(std::initializer_list<std::pair<std::string, double>> values = {}) {
  EngineDesign design = design_with({}, {block("", "Drum Sound Generator"), block("", "Mux Drums")});
  grid_controls(design.controls.edit());
  store(design, values);
  return design;
}

// Each row's note, in row order.
inline constexpr double kGridTestNotes[] = {36, 38, 45, 37, 39, 42, 46, 56, 51, 49, 54, 47, 50, 64, 69};

}  // namespace engine::test
