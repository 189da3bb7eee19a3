#pragma once
// A Pocket design built by hand: the three blocks that pick its voice and
// the controls its render and its notes read, with the table's ranges and
// starting values.

#include "engine/src/design/engine_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign pocket_test_design() {
  return design_with({}, {block("tombola"), block("tape-tricks"), block("synth-mode")},
                     {{"shape", 0, 1, 0.5},
                      {"filter", 0, 1, 1.0},
                      {"env", 0, 1, 0.54},
                      {"mod", 0, 1, 0},
                      {"tape_speed", 0, 1, 0.5},
                      {"fx", 0, 1, 0},
                      {"mode", 0, 3, 0},
                      {"oct_down", 0, 1, 0},
                      {"oct_up", 0, 1, 0},
                      {"hold", 0, 1, 0},
                      {"mic", 0, 1, 0},
                      {"line", 0, 1, 0},
                      {"ext_patch", 0, 1, 1},
                      {"tuning", -700, 700, 0},
                      {"volume", 0, 1, 1},
                      {"gate_pulse_width", 0.001, 200, 9},
                      {"decay", 0.2, 2.5, 2.5}});
}

}  // namespace engine::test
