#pragma once
// A Vector design built by hand: the model's feature and its table of
// controls, with stored values for a sound that holds while its keys are
// down: the four oscillators in tune with one another (C an octave up),
// the vector envelope looping the mix, the LFO moving it, the filter
// envelope opening the low-pass, the chorus on, and a release that falls
// under a thousandth of full scale within a second and a half.

#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/vector.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

using VectorTestValues = std::vector<std::pair<std::string, double>>;

inline EngineDesign vector_test_design(const VectorTestValues& values = {}) {
  EngineDesign design = design_with({"vector"});
  vector_controls(design.controls.edit(), design.manual);
  VectorTestValues all = {{"osc_a_fine", 0}, {"osc_b_fine", 0}, {"osc_c_fine", 0}, {"osc_d_fine", 0},
                          {"aeg_a", 0.005}, {"aeg_d", 0.2},    {"aeg_s", 0.8},    {"aeg_r", 0.2},
                          {"volume", 0.5},  {"chorus_on", 1},  {"voice_mode", 0}};
  all.insert(all.end(), values.begin(), values.end());
  for (const auto& [name, value] : all) design.document.controls[name] = value;
  return design;
}

}  // namespace engine::test
