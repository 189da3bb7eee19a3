/*
 * Builds the design the two-oscillator tests start from, returned by value so a test can strip or
 * change its own copy. A control row gives the name, lowest value, highest value and default.
 */
#pragma once
// A two-oscillator design with every stage its voice has and the controls
// its render reads, at their ranges and defaults.

#include "engine/src/design/engine_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

// The defaults leave the LFO depth, envelope modulation, glide and drive at 0, so a test hears
// those effects once it raises them. Both levels stand at 1, and oscillator 2 starts on another
// waveform than oscillator 1.
inline EngineDesign two_osc_test_design() {
  EngineDesign design = design_with(
      {"oscillator", "oscillator2", "filter", "envelope", "amplifier", "lfo", "bitpath", "chorus"}, {},
      {{"voices", 1, 8, 8},
       {"tuning", -700, 700, 0},
       {"attack", 0.001, 20, 0.005},
       {"decay", 0.2, 2.5, 2.5},
       {"sustain", 0, 1, 0.7},
       {"release", 0.005, 20, 0.3},
       {"envelope2_attack", 0.001, 20, 0.005},
       {"envelope2_decay", 0.005, 20, 0.42},
       {"envelope2_sustain", 0, 1, 0.2},
       {"envelope2_release", 0.005, 20, 0.3},
       {"oscillator_level", 0, 1, 1},
       {"oscillator2_level", 0, 1, 1},
       {"bend", -1, 1, 0},
       {"bend_range", 0, 12, 2},
       {"pitch_bend", -200, 200, 0},
       {"octave", -2, 2, 0},
       {"glide", 0, 5, 0},
       {"path_mix", 0, 1, 0.5},
       {"bit_depth", 1, 16, 8},
       {"chorus_level", 0, 1, 0.3},
       {"oscillator2_frequency", -12, 12, 0},
       {"oscillator2_fine", -50, 50, 0},
       {"out_drive", 0, 1, 0},
       {"lfo_shape", 0, 3, 0},
       {"filter_band", 0, 1, 0},
       {"filter_invert", 0, 1, 0},
       {"filter_velocity", 0, 1, 1},
       {"oscillator2_sync", 0, 1, 0},
       {"waveform_position", 0, 2, 0},
       {"oscillator2_waveform", 0, 2, 1},
       {"width", 0, 1, 0.5},
       {"oscillator2_width", 0, 1, 0.5},
       {"filter_key_track", 0, 1, 0},
       {"cutoff", 0, 1, 0.5},
       {"resonance", 0, 1, 0},
       {"filter_morph", 0, 1, 0},
       {"env_mod", 0, 1, 0},
       {"volume", 0, 1, 1},
       {"lfo_rate", 0.05, 40, 5},
       {"lfo_depth", 0, 1, 0},
       {"lfo_delay", 0, 5, 0},
       {"filter_lfo", 0, 1, 1}});
  // These links let the LFO reach pitch and filter. There is none from "envelope2" to "filter", so
  // the amplifier's envelope sweeps the filter until a test adds one.
  design.stage_graph.edges.push_back({"lfo", "oscillator", "control"});
  design.stage_graph.edges.push_back({"lfo", "filter", "control"});
  return design;
}

}  // namespace engine::test
