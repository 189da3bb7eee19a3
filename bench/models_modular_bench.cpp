// The modular instrument in the models' benchmark (models_rtf_bench.cpp):
// the generic, two-panel and plate fixtures at polyphony 16, and the bytes
// one pooled voice of each holds: the voice record and the heap its module
// states, outputs and slots own, counted as it is built.

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_heap.h"
#include "bench/models_bench.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/models/modular/tests/modular_test_designs.h"

namespace {

engine::EngineDesign modular_bench_design(std::string_view modules, std::vector<engine::PatchCord> cords) {
  return engine::test::modular_test_design(modules, {{"voices", 16.0}}, std::move(cords));
}

}  // namespace

std::vector<bench::ModelCase> bench::modular_models() {
  namespace t = engine::test;
  return {
      {"modular", [] { return modular_bench_design(t::kGenericPatch, t::generic_patch_cords()); }},
      {"two-panel", [] { return modular_bench_design(t::kTwoPanelPatch, {}); }},
      {"plate", [] { return modular_bench_design(t::kPlatePatch, t::plate_patch_cords()); }},
  };
}

void bench::modular_memory() {
  std::printf("one pooled modular voice at %.0f Hz (the record %zu bytes, then the heap its buffers hold):\n",
              kModelsRate, sizeof(engine::ModularVoice));
  for (const ModelCase& model : modular_models()) {
    const engine::EngineDesign design = model.design();
    const engine::TrimmedSlots values(design);
    const auto patch = engine::build_patch_prototype(design, engine::design_cords(design), values);
    heap_counting(true);
    const HeapTally before = heap_tally();
    std::size_t bytes = 0;
    {
      const engine::ModularVoice voice = engine::modular_voice_new(*patch, 60.0, kModelsRate, values);
      bytes = static_cast<std::size_t>(heap_tally().bytes - before.bytes);
    }
    heap_counting(false);
    std::printf("%14s  %2zu modules  %8zu bytes\n", model.name, patch->modules.size(),
                sizeof(engine::ModularVoice) + bytes);
  }
}
