/*
 * Returns one fixed engine design, made wholly from literals in a single call to design_with, so a
 * test that includes this header starts from the same features and control values on each call.
 */
#pragma once
// A Wave design built by hand: the features and controls its voice reads,
// with the ranges and starting values of its control table.

#include "engine/src/design/engine_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

// Takes no arguments and reads no outside state here; it is inline because the definition sits in
// a header, and several test sources may include it without clashing at link time.
inline EngineDesign wave_test_design() {
  // Each row gives a name, its lowest value, its highest value and its start, so wave_pos runs
  // from 0 to 63 and starts at 22. Keep the start within its bounds when editing a row, as voices
  // does at its upper bound of 8. The attack, decay and release rows begin at 0.001 and so exclude
  // zero, while glide and lfo_delay may be 0.
  return design_with({"wavebank", "oscillator", "envelope", "envelope2", "lfo"}, {},
                     {{"voices", 1, 8, 8},
                      {"wave_pos", 0, 63, 22},
                      {"table", 0, 31, 5},
                      {"wave_env", -1, 1, 0.45},
                      {"wave_lfo", 0, 1, 0.22},
                      {"detune", -100, 100, 12},
                      {"spread", 0, 1, 0.5},
                      {"mix_dco1", 0, 1, 0.8},
                      {"mix_dco2", 0, 1, 0.6},
                      {"mix_dco3", 0, 1, 0.38},
                      {"noise_level", 0, 1, 0.06},
                      {"glide", 0, 5, 0.07},
                      {"tuning", -100, 100, 0},
                      {"cutoff", 0, 1, 0.6732},
                      {"resonance", 0, 1, 0.34},
                      {"filter_env", -1, 1, 0.5},
                      {"filter_key", 0, 1, 0.5},
                      {"filter_drive", 0, 1, 0.18},
                      {"filter_slope", 0, 1, 1},
                      {"envelope2_attack", 0.001, 20, 0.05},
                      {"envelope2_decay", 0.001, 20, 0.7},
                      {"envelope2_sustain", 0, 1, 0.35},
                      {"envelope2_release", 0.001, 20, 0.9},
                      {"attack", 0.001, 20, 0.12},
                      {"decay", 0.001, 20, 0.5},
                      {"sustain", 0, 1, 0.7},
                      {"release", 0.001, 20, 0.9},
                      {"wenv_attack", 0.001, 20, 0.35},
                      {"wenv_decay", 0.001, 20, 0.8},
                      {"wenv_sustain", 0, 1, 0.45},
                      {"wenv_release", 0.001, 20, 1.2},
                      {"lfo_rate", 0.05, 40, 4.1},
                      {"lfo_depth", 0, 1, 0.3},
                      {"lfo_delay", 0, 5, 0.18},
                      {"lfo_wave", 0, 3, 1},
                      {"lfo_key", 0, 1, 1},
                      {"volume", 0, 1, 0.74},
                      {"pan", -1, 1, 0}});
}

}  // namespace engine::test
