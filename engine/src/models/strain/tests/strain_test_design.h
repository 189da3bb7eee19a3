#pragma once
// The Strain's design built by hand: the model's feature and its table,
// with a patch that sounds one in-tune saw pair through open low-passes,
// the amplifier opening at once and closing in a tenth of a second. It
// plays any number of held keys (twelve sound at once, the oldest giving
// way).

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/tables/strain.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

inline EngineDesign strain_test_design() {
  EngineDesign design = design_with({"strain"});
  strain_controls(design.controls.edit(), {});
  store(design, {{"volume", 0.8},
                 {"osc_volume", 0.5},
                 {"filter_cutoff", 0.9},
                 {"filter_env_1", 0.0},
                 {"filter_env_2", 0.0},
                 {"env2_attack", 0.002},
                 {"env2_decay", 0.1},
                 {"env2_sustain", 1.0},
                 {"env2_release", 0.1},
                 {"chorus_mix", 0.0},
                 {"delay_send", 0.0}});
  return design;
}

}  // namespace engine::test
