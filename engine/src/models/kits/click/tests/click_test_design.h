#pragma once
// The Click built by hand: its two voice generators and its control table
// at the table's defaults, with values stored over them and, when given,
// the stored steps of the design's document.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/click.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign click_test_design(std::initializer_list<std::pair<std::string, double>> values = {},
                                      std::initializer_list<double> step_notes = {}) {
  EngineDesign design = design_with({}, click_blocks());
  click_controls(design.controls.edit());
  store(design, values);
  for (const double note : step_notes) design.document.sequence.push_back(StoredStep{note});
  return design;
}

// The voices' notes in row order.
inline constexpr double kClickTestNotes[] = {36, 38, 41, 48, 40, 42, 46, 64, 63, 37, 51, 49, 52, 56, 54, 39};

}  // namespace engine::test
