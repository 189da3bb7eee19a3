#pragma once
// The Operator's design built by hand: the model's feature and its control
// table at the table's starting values (algorithm 4 with feedback, a
// sustaining patch), the one detuned operator brought back to its ratio so
// that the held note's pitch is the key's. Plays 16 held keys, the
// polyphony when the manual states none.

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/operator.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign operator_test_design(std::initializer_list<std::pair<std::string, double>> values = {}) {
  EngineDesign design = design_with({"operator"});
  operator_controls(design.controls.edit(), design.figures);
  store(design, {{"op4_detune", 0.0}});
  store(design, values);
  return design;
}

}  // namespace engine::test
