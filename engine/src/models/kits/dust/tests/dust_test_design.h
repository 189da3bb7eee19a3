#pragma once
// The Dust built by hand: its three components and its control table at the
// table's defaults, with values stored over them and, when given, the
// stored steps its pattern plays.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/dust.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign dust_test_design(std::initializer_list<std::pair<std::string, double>> values = {},
                                     std::initializer_list<double> step_notes = {}) {
  EngineDesign design = design_with({}, {block("", "Sound Memory"), block("", "Level DAC"), block("", "Demux")});
  dust_controls(design.controls.edit());
  store(design, values);
  for (const double note : step_notes) design.document.sequence.push_back(StoredStep{note});
  return design;
}

// The sources' notes in row order.
inline constexpr double kDustTestNotes[] = {36, 38, 39, 41, 43, 45, 37, 42, 46, 49, 51, 75, 14,
                                            35, 40, 77, 47, 48, 50, 54, 58, 53, 64, 55, 56, 76};

}  // namespace engine::test
