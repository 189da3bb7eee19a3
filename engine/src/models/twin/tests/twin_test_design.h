#pragma once
// A Twin design built by hand: the model's feature and its whole control
// table, with a patch that sounds plainly: both groups as struck on the
// addition wave, voices taken in turn over all eight slots, a filter a
// little above the stack's top octave, the chorus on and the digital
// section's sends at the table's own nothing. Sixteen held keys sound
// eight voices, the rest stolen.

#include "engine/src/design/engine_design.h"
#include "engine/src/tables/twin.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign twin_test_design() {
  EngineDesign design = design_with({"twin"});
  twin_controls(design.controls.edit(), {});
  store(design, {{"key_mode", 0},         {"kb_octave", 1},      {"dco1_octave", 1},   {"dco2_octave", 1},
                 {"dco1_wave", 0},        {"dco2_wave", 1},      {"dco1_level", 0.8},  {"dco2_level", 0.6},
                 {"volume", 0.8},         {"mg_dco", 0},         {"mg_vcf", 2},        {"mg_rate", 5},
                 {"cutoff", 6000},        {"resonance", 0.2},    {"eg_int", 0.2},      {"kbd_track", 0.5},
                 {"chorus_on", 1},        {"width", 0.5},        {"noise_level", 0.0}, {"glide_time", 0},
                 {"deg1_attack", 0.005},  {"deg1_decay", 0.3},   {"deg1_break", 0.5},  {"deg1_slope", 0.3},
                 {"deg1_sustain", 0.7},   {"deg1_release", 0.2}, {"deg2_attack", 0.005}, {"deg2_decay", 0.3},
                 {"deg2_break", 0.5},     {"deg2_slope", 0.3},   {"deg2_sustain", 0.7}, {"deg2_release", 0.2},
                 {"deg3_attack", 0.01},   {"deg3_decay", 0.5},   {"deg3_break", 0.5},  {"deg3_slope", 0.5},
                 {"deg3_sustain", 0.4},   {"deg3_release", 0.3}, {"reverb_level", 0},  {"delay_level", 0}});
  return design;
}

}  // namespace engine::test
