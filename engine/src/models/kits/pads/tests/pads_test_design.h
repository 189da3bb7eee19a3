#pragma once
// The Pads kit built by hand: its module and its trigger-pad board, and
// its control table at the table's defaults with `values` stored over them.

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/pads.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign pads_test_design(std::initializer_list<std::pair<std::string, double>> values = {}) {
  EngineDesign design = design_with({}, {block("", "sds5modulecct"), block("", "sdsvrigpcb")});
  pads_controls(design.controls.edit());
  store(design, values);
  return design;
}

// The pads' notes in row order: bass, snare, tom, clap, hat, ride.
inline constexpr double kPadsTestNotes[] = {36, 38, 45, 39, 42, 51};

}  // namespace engine::test
