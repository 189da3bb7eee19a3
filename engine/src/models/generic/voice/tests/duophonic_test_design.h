/*
 * Gives the duophonic tests one full design to start from, which they cut down by replacing the
 * features and storing other control values. Each control is given as name, lowest value, highest
 * value and starting value. The tests count on many of these starting values without storing them,
 * so a change here moves their expected numbers.
 */
#pragma once
// A duophonic design with every stage its voice has (the second oscillator
// and the first oscillator's level included) and the controls its render
// reads, at their ranges and defaults.

#include "engine/src/design/engine_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign duophonic_test_design() {
  // At the starting values only the ramp and the pulse sound; the sub-oscillator, the noise and
  // the second oscillator are at level 0. The filter attack of 0.002 s is the 96 samples that the
  // filter envelope test counts, and the bend depth of 2 semitones is its usual range there.
  return design_with(
      {"oscillator", "suboscillator", "noise", "highpass", "filter", "envelope", "amplifier", "lfo",
       "chorus"},
      {block("duophonic-oscillator-allocation"), block("sub-oscillator"), block("oscillator-mixer")},
      {{"voices", 1, 8, 6},
       {"tuning", -700, 700, 0},
       {"attack", 0.001, 3, 0.002},
       {"decay", 0.001, 3, 0.3},
       {"sustain", 0, 1, 0.7},
       {"release", 0.001, 3, 0.2},
       {"filter_attack", 0.001, 3, 0.002},
       {"filter_decay", 0.001, 3, 0.3},
       {"filter_sustain", 0, 1, 0.7},
       {"filter_release", 0.001, 3, 0.2},
       {"saw_on", 0, 1, 1},
       {"pulse_on", 0, 1, 1},
       {"sub_level", 0, 1, 0},
       {"noise_level", 0, 1, 0},
       {"osc2_level", 0, 1, 0},
       {"bend", -1, 1, 0},
       {"bend_pitch_depth", 0, 12, 2},
       {"transpose", 0, 1, 0},
       {"octave", -1, 1, 0},
       {"glide", 0.001, 5, 0.05},
       {"porta", 0, 1, 0},
       {"glide_law", 0, 2, 1},
       {"pwm_source", 0, 1, 0},
       {"width", 0, 1, 0.5},
       {"osc2_wave", 0, 2, 0},
       {"osc2_octave", -2, 2, 0},
       {"osc2_tune", -100, 100, 0},
       {"osc1_level", 0, 1, 1},
       {"waveform_position", 0, 2, 0},
       {"hpf_step", 0, 3, 0},
       {"cutoff", 0, 1, 0.5},
       {"filter_key_track", 0, 1, 0},
       {"resonance", 0, 1, 0},
       {"env_mod", 0, 1, 0},
       {"env_polarity", 0, 1, 0},
       {"mod_wheel", 0, 1, 0},
       {"filter_lfo", 0, 1, 0},
       {"bend_filter_depth", 0, 1, 0},
       {"vca_mode", 0, 1, 0},
       {"volume", 0, 1, 1},
       {"lfo_rate", 0.1, 30, 5},
       {"lfo_depth", 0, 1, 0},
       {"lfo_trigger", 0, 1, 0},
       {"lfo_delay", 0, 3, 0},
       {"chorus_i", 0, 1, 0},
       {"chorus_ii", 0, 1, 0}});
}

}  // namespace engine::test
