#pragma once
// The Touch built by hand: its two components and its control table at the
// table's defaults, with the stored steps the pattern plays.

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/touch.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

// At this tempo and 48,000 Hz a beat is 32,768 frames, so the clock's beats
// add up exactly and a sixteenth falls on frame 8,192 × k.
inline constexpr double kTouchTestTempo = 87.890625;
inline constexpr double kTouchTestRate = 48000.0;

inline EngineDesign touch_test_design(std::initializer_list<double> steps = {},
                                      std::initializer_list<std::pair<std::string, double>> values = {}) {
  EngineDesign design = design_with({}, {block("", "Model 259"), block("", "Model 221")},
                                    {{"tempo", 20, 300, kTouchTestTempo}});
  touch_controls(design.controls.edit());
  for (const double note : steps) design.document.sequence.push_back({note});
  store(design, values);
  return design;
}

}  // namespace engine::test
