#pragma once
// The Station built by hand from its control table: the program mode
// sounds part 1 alone on every key, one oscillator a key, so sixteen held
// keys fit the sixteen oscillators. Part 1 plays one waveform through an
// open filter into the chorus, its envelope opening at once, holding full
// and closing in a tenth of a second.

#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/station.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

using StationTestValues = std::vector<std::pair<std::string, double>>;

inline StationTestValues station_test_values() {
  return {{"mode", 1},          {"edit_part", 0},  {"t1.osc_mode", 0}, {"t1.level", 1},    {"t1.bright", 0.9},
          {"t1.res", 0},        {"t1.env_amount", 0}, {"t1.tone", 0},  {"t1.fx", 2},       {"t1.attack", 0.002},
          {"t1.decay", 0.1},    {"t1.sustain", 1}, {"t1.release", 0.1}, {"volume", 0},   {"fx_on", 1},
          {"touch", 0},         {"velocity", 1},   {"mod", 0},         {"bend", 0},        {"tuning", 0}};
}

inline void station_store(EngineDesign& design, const StationTestValues& values) {
  for (const auto& [name, value] : values) design.document.controls[name] = value;
}

inline EngineDesign station_test_design(const StationTestValues& extra = {}) {
  EngineDesign design = design_with({"station"});
  station_controls(design.controls.edit(), design.manual);
  station_store(design, station_test_values());
  station_store(design, extra);
  return design;
}

}  // namespace engine::test
