// The models of the engine's generic voice list in the models' benchmark
// (models_rtf_bench.cpp), each on its own design with "voices" at 16, and
// the bytes one pooled voice of each holds: the voice record and the heap
// its states own (the model's lines and buffers), counted as it is built.

#include <cstdio>
#include <utility>
#include <vector>

#include "bench/bench_heap.h"
#include "bench/models_bench.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/generic/voice/tests/clav_test_design.h"
#include "engine/src/models/generic/voice/tests/duophonic_test_design.h"
#include "engine/src/models/generic/voice/tests/mini_test_design.h"
#include "engine/src/models/generic/voice/tests/partials_test_design.h"
#include "engine/src/models/generic/voice/tests/pilot_test_design.h"
#include "engine/src/models/generic/voice/tests/pin_test_design.h"
#include "engine/src/models/generic/voice/tests/pocket_test_design.h"
#include "engine/src/models/generic/voice/tests/sextet_test_design.h"
#include "engine/src/models/generic/voice/tests/titan_test_design.h"
#include "engine/src/models/generic/voice/tests/two_osc_test_design.h"
#include "engine/src/models/generic/voice/tests/wave_test_design.h"
#include "engine/src/voices/wave.h"

namespace {

// The design with room for sixteen voices, all of them allowed.
engine::EngineDesign generic_bench_sixteen(engine::EngineDesign design) {
  engine::Control* voices = nullptr;
  // The scan doesn't stop at a match, so if several controls bear this name, the last one is the
  // one adjusted. The pointer refers into the design's own list, and the append below runs only
  // when it is null, so no append can leave it dangling.
  for (engine::Control& control : design.controls.edit()) {
    if (control.name == "voices") voices = &control;
  }
  if (voices == nullptr) {
    design.controls.push_back(engine::Control::make("bench", "voices", "voices", 1, 16, 16, "", ""));
  } else {
    // The top is raised but never lowered: a maximum of 8 becomes 16, while one of 32 stays 32.
    voices->max = std::max(voices->max, 16.0);
  }
  // Widening the range doesn't set the value, so the document's entry is written in both cases,
  // replacing one the design already had.
  design.document.controls["voices"] = 16.0;
  return design;
}

// Taking the design function as a template argument gives each model a plain function without
// captures, which fits ModelCase::design and builds a fresh design at each call.
template <engine::EngineDesign (*kDesign)()>
engine::EngineDesign generic_bench_design() {
  return generic_bench_sixteen(kDesign());
}

}  // namespace

std::vector<bench::ModelCase> bench::generic_voice_models() {
  namespace t = engine::test;
  return {
      {"partials", generic_bench_design<t::partials_test_design>},
      {"two-osc", generic_bench_design<t::two_osc_test_design>},
      {"duophonic", generic_bench_design<t::duophonic_test_design>},
      {"clav", generic_bench_design<t::clav_test_design>},
      {"mini", generic_bench_design<t::mini_test_design>},
      {"pocket", generic_bench_design<t::pocket_test_design>},
      {"titan", generic_bench_design<t::titan_test_design>},
      {"pin", generic_bench_design<t::pin_test_design>},
      {"wave", generic_bench_design<t::wave_test_design>},
      {"pilot", generic_bench_design<t::pilot_test_design>},
      {"sextet", generic_bench_design<t::sextet_test_design>},
  };
}

void bench::generic_voice_memory() {
  std::printf("one pooled voice at %.0f Hz (the record %zu bytes, then the heap its states hold):\n",
              kModelsRate, sizeof(engine::GenericVoice));
  for (const ModelCase& model : generic_voice_models()) {
    // Built before counting starts, so the core's own allocations stay out of the figure. It must
    // outlive the voice, which is made with a raw pointer to its wave library.
    const engine::EngineCore core(model.design());
    heap_counting(true);
    const HeapTally before = heap_tally();
    std::size_t bytes = 0;
    {
      const engine::GenericVoice voice =
          engine::generic_voice_for_rate(core.generic_binding, kModelsRate, core.wave_library.get());
      // Read while the voice is alive, before its destructor releases anything. Subtracting the
      // earlier tally leaves just this voice's share: from 500 to 8,500 gives 8,000.
      bytes = static_cast<std::size_t>(heap_tally().bytes - before.bytes);
    }
    heap_counting(false);
    // The record is a local, not on the heap, so its size is added here.
    std::printf("%14s  %8zu bytes\n", model.name, sizeof(engine::GenericVoice) + bytes);
  }
}
