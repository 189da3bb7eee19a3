#pragma once
// The Song built by hand: its three components and its control table at
// the table's defaults, with values stored over them and, when given,
// stored steps (the Song plays its own rhythms and never reads them).

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/song.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign song_test_design(std::initializer_list<std::pair<std::string, double>> values = {},
                                     std::initializer_list<double> step_notes = {}) {
  EngineDesign design =
      design_with({}, {block("pattern-and-song-modes"), block("sequence-memory"), block("key-assign")});
  song_controls(design.controls.edit());
  store(design, values);
  for (const double note : step_notes) design.document.sequence.push_back(StoredStep{note});
  return design;
}

// Every part on in every section but where `values` says otherwise, so
// that each step strikes all its rhythm's parts.
inline ControlValues song_all_parts_on(ControlValues values = {}) {
  for (const std::string part : {"drum", "bass", "chord", "acc"}) {
    values.try_emplace("part_" + part, 1.0);
    for (int section = 1; section <= 11; ++section) {
      values.try_emplace("arr_" + part + "_" + std::to_string(section), 1.0);
    }
  }
  return values;
}

}  // namespace engine::test
