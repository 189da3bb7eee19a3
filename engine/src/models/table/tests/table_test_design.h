#pragma once
// A Table design built by hand: the model's feature, its control table and
// a manual that states sixteen voices, so that sixteen held keys all sound.
// The stored values play both oscillators on a mid wave of the Saw table
// through a half-open filter, the amplifier opening in 5 ms and closing in
// a tenth of a second; the LFO and the wheel stand still, so a held note
// holds its pitch.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/tables/table_model.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline StatedFigure table_stated(std::string_view name, std::string_view value) {
  StatedFigure figure;
  figure.name = std::string(name);
  figure.value = std::string(value);
  figure.pages = {1};
  return figure;
}

// `figures`: what the manual states, instead of the sixteen voices.
inline EngineDesign table_design_stating(std::vector<StatedFigure> figures) {
  EngineDesign design = design_with({"table"});
  design.figures = std::move(figures);
  table_controls(design.controls.edit(), design.figures, {});
  return design;
}

inline const std::vector<std::pair<std::string, double>>& table_test_values() {
  static const std::vector<std::pair<std::string, double>> values{
      {"table", 2},        {"wave", 20},        {"wave_env", 0},     {"wave_lfo", 0},    {"detune", 0},
      {"osc_level", 0.8},  {"sub_level", 0.2},  {"noise_level", 0},  {"cutoff", 4000},   {"resonance", 0.2},
      {"filter_env", 0},   {"key_follow", 0},   {"vel_cutoff", 0},   {"drive", 0.1},     {"lfo_depth", 0},
      {"mod_wheel", 0},    {"bend", 0},         {"amp_a", 0.005},    {"amp_d", 0.2},     {"amp_s", 0.8},
      {"amp_r", 0.1},      {"volume", 0},       {"reference_pitch", 440},
  };
  return values;
}

inline EngineDesign& table_store_test_values(EngineDesign& design) {
  for (const auto& [name, value] : table_test_values()) design.document.controls[name] = value;
  return design;
}

inline EngineDesign table_test_design() {
  EngineDesign design = table_design_stating({table_stated("voice count", "16 voices")});
  return table_store_test_values(design);
}

}  // namespace engine::test
