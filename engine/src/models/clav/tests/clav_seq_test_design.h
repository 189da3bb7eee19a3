#pragma once
// A Clav design with its sequencer's controls, as its table gives them,
// and the stored values the test sets.

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/src/design/engine_design.h"
#include "engine/src/models/generic/voice/tests/clav_test_design.h"
#include "engine/src/tables/clav.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign clav_seq_test_design(
    std::initializer_list<std::pair<std::string, double>> values = {}) {
  EngineDesign design = clav_test_design();
  clav_controls(design.controls.edit());
  return store(design, values);
}

}  // namespace engine::test
