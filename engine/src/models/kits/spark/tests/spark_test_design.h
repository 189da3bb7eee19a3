#pragma once
// The Spark built by hand: its three components and its control table at
// the table's defaults, with values stored over them. The kit plays its own
// patterns, so the stored steps are kept only for the builders' common
// shape.

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/spark.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign spark_test_design(std::initializer_list<std::pair<std::string, double>> values = {},
                                      std::initializer_list<double> step_notes = {}) {
  EngineDesign design =
      design_with({}, {block("", "Voice Generator"), block("", "Rhythm Patterns"), block("", "BD Voice")});
  spark_controls(design.controls.edit());
  store(design, values);
  for (const double note : step_notes) design.document.sequence.push_back(StoredStep{note});
  return design;
}

// The rows' notes in row order.
inline constexpr double kSparkTestNotes[] = {36, 38, 37, 39};

}  // namespace engine::test
