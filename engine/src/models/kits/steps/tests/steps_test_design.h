#pragma once
// The Steps kit built by hand: its two components and its control table at
// the table's defaults, so that every row sounds from its note.

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/steps.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign steps_test_design(std::initializer_list<std::pair<std::string, double>> values = {}) {
  // The engine finds a kit by its components' names.
  EngineDesign design = design_with({}, {block("", "Common Trigger"), block("", "Voice Trigger Gates")});
  steps_controls(design.controls.edit());
  store(design, values);
  return design;
}

// The rows' notes in row order.
inline constexpr double kStepsTestNotes[] = {36, 38, 45, 48, 39, 42, 46, 64, 63, 37, 56, 75, 12, 61, 60, 69};

}  // namespace engine::test
