#pragma once
// The Console built by hand: its two components and its control table at
// the table's defaults, with values stored over them and, when given, the
// stored note sequence its pattern plays.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/console.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign console_test_design(std::initializer_list<std::pair<std::string, double>> values = {},
                                        std::initializer_list<double> step_notes = {}) {
  EngineDesign design = design_with({}, {block("", "Voice Cards"), block("", "Keypad Display")});
  console_controls(design.controls.edit());
  store(design, values);
  for (const double note : step_notes) design.document.sequence.push_back(StoredStep{note});
  return design;
}

// The pads' notes in row order.
inline constexpr double kConsoleTestNotes[] = {36, 38, 41, 45, 48, 39, 42, 51, 49, 56, 64, 75};

}  // namespace engine::test
