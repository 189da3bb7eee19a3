// The drum kits in the models' benchmark (models_rtf_bench.cpp): each kit
// with its rows struck in turn, one every sixteenth at 120 bpm, every decay
// at the top of its range so that the strikes overlap; the Dust and the Pads
// also from their patterns on the running clock. And the bytes each kit's
// pool holds with its planar block.

#include <cstdio>
#include <string_view>
#include <vector>

#include "bench/models_bench.h"
#include "engine/src/commands/instrument_records.h"
#include "engine/src/engine.h"
#include "engine/src/models/kits/dust/dust.h"
#include "engine/src/models/kits/dust/tests/dust_test_design.h"
#include "engine/src/models/kits/grid/grid.h"
#include "engine/src/models/kits/grid/tests/grid_test_design.h"
#include "engine/src/models/kits/pads/pads.h"
#include "engine/src/models/kits/pads/tests/pads_test_design.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/steps/steps.h"
#include "engine/src/models/kits/steps/tests/steps_test_design.h"
#include "engine/src/models/kits/touch/touch.h"
#include "engine/src/models/kits/touch/tests/touch_test_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace {

// Every decay control at the top of its range.
engine::EngineDesign kit_long_decays(engine::EngineDesign design) {
  for (const engine::Control& control : design.controls) {
    if (std::string_view(control.name).ends_with("decay")) {
      design.document.controls.insert_or_assign(std::string(control.name), control.max);
    }
  }
  return design;
}

// A sixteen-step phrase on the kits' common drum-map notes.
engine::EngineDesign kit_phrase(engine::EngineDesign design) {
  for (const double note : {36, 42, 38, 42, 36, 46, 38, 42, 36, 42, 38, 51, 36, 46, 39, 45}) {
    engine::StoredStep step;
    step.note = note;
    design.document.sequence.push_back(step);
  }
  return design;
}

}  // namespace

std::vector<bench::ModelCase> bench::kit_models() {
  namespace t = engine::test;
  const std::vector<double> grid = {36, 38, 45, 37, 39, 42, 46, 56, 51, 49, 54, 47, 50, 64, 69};
  const std::vector<double> steps = {36, 38, 45, 48, 39, 42, 46, 64, 63, 37, 56, 75, 12, 61, 60, 69};
  const std::vector<double> dust = {36, 38, 39, 41, 43, 45, 37, 42, 46, 49, 51, 75, 14,
                                    35, 40, 77, 47, 48, 50, 54, 58, 53, 64, 55, 56, 76};
  return {
      {"grid", [] { return kit_long_decays(t::grid_test_design()); }, {}, grid},
      {"steps", [] { return kit_long_decays(t::steps_test_design()); }, {}, steps},
      {"dust", [] { return kit_long_decays(t::dust_test_design()); }, {}, dust},
      {"dust pattern", [] { return kit_phrase(kit_long_decays(t::dust_test_design())); }, {}, {}, true},
      {"pads", [] { return kit_long_decays(t::pads_test_design()); }, {}, {36, 38, 45, 39, 42, 51}},
      {"pads pattern", [] { return kit_long_decays(t::pads_test_design()); }, {}, {}, true},
      {"touch", [] { return kit_long_decays(t::touch_test_design()); }, {}, {36, 45, 51}},
  };
}

void bench::kit_memory() {
  namespace t = engine::test;
  std::printf("the kits' pools, made when the engine is built (%zu voices' room each, KitVoice %zu bytes):\n",
              engine::kKitMaxVoices + 1, sizeof(engine::KitVoice));
  bench::kit_print_pool<engine::GridModel>("grid", t::grid_test_design(), engine::grid_state_bytes);
  bench::kit_print_pool<engine::StepsModel>("steps", t::steps_test_design(), engine::steps_state_bytes);
  bench::kit_print_pool<engine::DustModel>("dust", t::dust_test_design(), engine::dust_state_bytes);
  bench::kit_print_pool<engine::PadsModel>("pads", t::pads_test_design(), engine::pads_state_bytes);
  bench::kit_print_pool<engine::TouchModel>("touch", t::touch_test_design(), engine::touch_state_bytes);
}
