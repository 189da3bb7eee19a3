/*
 * Builds one EngineDesign in memory, so a test of the partials voice needs no design file. Every
 * call makes a new design and returns it by value, and a test can store other values into its own
 * copy without changing what another test gets. The function is inline because several test
 * sources may include this header, which would otherwise define it more than once at link time.
 */
#pragma once
// A four-partial design built by hand: the features and controls the
// partials voice reads, with the ranges and defaults of its control table
// and of the controls every design has; "waveform_position", which the
// table lacks, starts on the ramp.

#include "engine/src/design/engine_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign partials_test_design() {
  // Each control row reads name, lowest value, highest value, starting value: "glide" runs from 0
  // to 2 and starts at 0.3. Keep the start inside its range when changing a row. The time rows for
  // attack, decay and release begin at 0.004, not at 0, so no test reaches a zero time within the
  // range. "chorus_on" and "reverb_on" both start at 1, so a test that wants either at 0 has to
  // store that itself.
  return design_with({"partials", "oscillator", "chorus", "reverb"}, {},
                     {{"partial_1", 0, 1, 1},
                      {"partial_2", 0, 1, 1},
                      {"partial_3", 0, 1, 1},
                      {"partial_4", 0, 1, 1},
                      {"upper_level", 0, 1, 1},
                      {"lower_level", 0, 1, 1},
                      {"tone_balance", 0, 1, 0.5},
                      {"sample_mix", 0, 1, 0.5},
                      {"key_mode", 0, 2, 1},
                      {"envelope2_attack", 0.004, 80, 0.005},
                      {"envelope2_decay", 0.004, 80, 0.6},
                      {"envelope2_release", 0.004, 80, 0.4},
                      {"envelope2_sustain", 0, 1, 0.3},
                      {"filter_key_track", 0, 1, 0},
                      {"attack", 0.004, 80, 0.005},
                      {"decay", 0.004, 80, 0.8},
                      {"release", 0.004, 80, 0.4},
                      {"sustain", 0, 1, 0.7},
                      {"pitch_env_depth", 0, 1, 0},
                      {"pitch_env_time", 0.009, 9, 0.25},
                      {"bend_range", 0, 12, 2},
                      {"bend", -1, 1, 0},
                      {"mod", 0, 1, 0},
                      {"joy_bend", 0, 1, 1},
                      {"joy_mod", 0, 1, 1},
                      {"pitch_bend", -200, 200, 0},
                      {"lfo_rate", 0.05, 40, 5},
                      {"lfo_depth", 0, 1, 1},
                      {"lfo_delay", 0, 1, 0},
                      {"hold", 0, 1, 0},
                      {"porta", 0, 1, 0},
                      {"glide", 0, 2, 0.3},
                      {"solo", 0, 1, 0},
                      {"voices", 1, 8, 8},
                      {"tone_trim", 0, 1, 1},
                      {"chorus_on", 0, 1, 1},
                      {"chorus_level", 0, 1, 0.3},
                      {"chorus_rate", 0, 1, 0.5},
                      {"chorus_depth", 0, 1, 0.5},
                      {"reverb_on", 0, 1, 1},
                      {"reverb_time", 0.1, 8, 1.5},
                      {"reverb_level", 0, 1, 0.2},
                      {"tuning", -700, 700, 0},
                      {"reference_pitch", 20, 2000, 110},
                      {"cutoff", 0, 1, 0.5},
                      {"resonance", 0, 1, 0},
                      {"env_mod", 0, 1, 0},
                      {"volume", 0, 1, 1},
                      {"width", 0, 1, 0.5},
                      {"waveform_position", 0, 5, 0}});
}

}  // namespace engine::test
