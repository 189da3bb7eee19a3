#pragma once
// A Pin design built by hand: the features, the controls its render reads
// with the Pin table's ranges and defaults (the always-present panel knobs
// with theirs), and all 256 matrix sockets, the first input patched green
// into the filter as the table starts it.

#include <cstddef>

#include "engine/src/tables/pin.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign pin_test_design() {
  EngineDesign design = design_with(
      {"pin", "oscillator"}, {},
      {
          {"tuning", -700, 700, 0},        {"decay", 0.2, 2.5, 2.5},
          {"cutoff", 0, 1, 0.5},           {"resonance", 0, 1, 0},
          {"env_mod", 0, 1, 0},            {"volume", 0, 1, 1},
          {"width", 0, 1, 0.5},            {"attack", 0, 10, 0.01},
          {"osc1_sine", 0, 1, 0},          {"osc1_saw", 0, 1, 1},
          {"osc1_pulse", 0, 1, 0},         {"osc1_sym", 0, 1, 0.5},
          {"osc1_range", 0, 1, 0},         {"osc2_sine", 0, 1, 0},
          {"osc2_saw", 0, 1, 0},           {"osc2_pulse", 0, 1, 0},
          {"osc2_sym", 0, 1, 0.5},         {"osc2_range", 0, 1, 0},
          {"osc2_shape", 0, 1, 0.5},       {"osc2_freq", 20, 2000, 110},
          {"osc3_level", 0, 1, 0},         {"osc3_rate", 0.05, 500, 1},
          {"osc3_range", 0, 1, 0},         {"osc3_shape", 0, 3, 0},
          {"noise_amount", 0, 1, 0},       {"noise_colour", 0, 1, 0},
          {"ring_level", 0, 1, 0},         {"vcf_level", 0, 1, 1},
          {"env_on", 0, 20, 20},           {"env_off", 0, 20, 0},
          {"env_trig", 0, 1, 0},           {"out_filter", 0, 1, 1},
          {"out_centre", -1, 1, 0},        {"rev_level", 0, 1, 0.5},
          {"rev_mix", 0, 1, 0},            {"stick_x", -1, 1, 0},
          {"stick_y", -1, 1, 0},           {"stick_range1", 0, 1, 0.5},
          {"stick_range2", 0, 1, 0.5},     {"osc1_freq", 20, 2000, 262},
          {"in_level1", 0, 1, 0.3},        {"in_level2", 0, 1, 0},
          {"ext_patch", 0, 1, 1},          {"voices", 1, 8, 1},
      });
  for (std::size_t k = 0; k < kPinNameCount; ++k) {
    const double colour = k == 2 ? 2.0 : 0.0;  // "Input 1" to "Filter in", green
    design.controls.push_back(Control::make("test", kPinNames[k], kPinNames[k], 0, 4, colour, "", ""));
  }
  return design;
}

}  // namespace engine::test
