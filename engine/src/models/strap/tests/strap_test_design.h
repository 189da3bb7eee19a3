#pragma once
// The Strap as its table builds it, by hand: the features "strap" and
// "oscillator" (a design without an oscillator is silent), every
// control of the table with its range and default, and a reference pitch
// of 440 Hz, with the values a test stores over them.

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/strap.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign strap_design(std::initializer_list<std::pair<std::string, double>> values = {}) {
  EngineDesign design = design_with({"strap", "oscillator"}, {}, {{"reference_pitch", 400.0, 480.0, 440.0}});
  strap_controls(design.controls.edit(), design.figures, design.manual);
  store(design, values);
  return design;
}

// A control's range widened, for values the panel cannot reach.
inline void widen_control(EngineDesign& design, std::string_view name, double min, double max) {
  for (Control& control : design.controls.edit()) {
    if (control.name == name) {
      control.min = min;
      control.max = max;
    }
  }
}

}  // namespace engine::test
