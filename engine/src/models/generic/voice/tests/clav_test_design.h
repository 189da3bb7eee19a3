/*
 * Builds a whole EngineDesign in memory, with no fixture to read. Two features and twelve playing
 * controls come first, then a level and a phase control for each of 24 partials, 60 controls in
 * all. The returned design holds no shared state, so a test may change its copy freely.
 */
#pragma once
// A Clav design built by hand: the features that pick and sound its voice
// and the controls its render and its notes read, with the table's ranges
// and starting values (the drawing's timbre).

#include <array>
#include <string>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign clav_test_design() {
  EngineDesign design = design_with({"clav", "oscillator"}, {},
                                    {{"tilt", -100, 100, 0},
                                     {"odd_even", -100, 100, 0},
                                     {"velocity_sens", 0, 100, 50},
                                     {"pressure_sens", 0, 100, 0},
                                     {"pressure_in", 0, 1, 0},
                                     {"detune", -100, 100, 0},
                                     {"out_volume", -60, 6, 0},
                                     {"voices", 1, 8, 8},
                                     {"attack", 0.001, 20, 0.012},
                                     {"decay", 0.001, 20, 0.9},
                                     {"sustain", 0, 1, 0.5},
                                     {"release", 0.001, 20, 0.35}});
  // Levels on the controls' 0 to 100 scale, partial 1 first. The loop below takes its count from
  // this table and reads the phases with the same index, so both tables must stay equally long.
  constexpr std::array<double, 24> kLevels{100, 71, 55, 38, 30, 24, 62, 14, 34, 9, 18, 6,
                                           12,  4,  9,  3,  6,  2,  4,  1,  3,  1, 2,  1};
  constexpr std::array<double, 24> kPhases{0,  90, 180, 45,  270, 135, 90, 0,  225, 315, 45, 180,
                                           90, 0,  270, 135, 0,   90,  180, 45, 225, 0,   315, 90};
  // Names count from 1 while the tables count from 0: i = 6 makes partial_7 at 62 and phase_7 at
  // 90.
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    design.controls.push_back(Control::make("test", "partial_" + n, "partial_" + n, 0, 100,
                                            kLevels[i], "", ""));
    design.controls.push_back(
        Control::make("test", "phase_" + n, "phase_" + n, 0, 360, kPhases[i], "", ""));
  }
  return design;
}

}  // namespace engine::test
