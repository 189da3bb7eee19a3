#pragma once
// The Stack's design built by hand: the model's feature and every control
// of its table at its starting value, tuned so a held key sounds at its
// pitch (no fine tune, drift, saw detune or LFO vibrato), in the voice mode asked for
// (0 Poly, 1 Mono, 2 Unison). Poly takes sixteen held keys, eight of them
// sounding.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/stack.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

using StackTestValues = std::vector<std::pair<std::string, double>>;

inline EngineDesign& stack_store(EngineDesign& design, const StackTestValues& values) {
  for (const auto& [name, value] : values) design.document.controls[name] = value;
  return design;
}

// What keeps a held key at its own pitch.
inline StackTestValues stack_in_tune_values(std::uint64_t voice_mode) {
  return {{"voice_mode", static_cast<double>(voice_mode)},
          {"osc1_fine", 0.0},
          {"osc2_fine", 0.0},
          {"osc1_drift", 0.0},
          {"saw_detune", 0.0},
          {"lfo1_pitch", 0.0},
          {"lfo2_pitch", 0.0}};
}

inline EngineDesign stack_test_design(std::uint64_t voice_mode = 0) {
  EngineDesign design = design_with({"stack"});
  stack_controls(design.controls.edit());
  return stack_store(design, stack_in_tune_values(voice_mode));
}

}  // namespace engine::test
