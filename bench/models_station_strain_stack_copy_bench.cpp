// The Station, Strain, Stack and Copy in the models' benchmark
// (models_rtf_bench.cpp): the pitched models on their test designs with
// sixteen keys held (the Stack in Poly and in Unison), the Copy's twelve
// voices struck on every beat; and the bytes they hold: the process-wide
// tables, and what the engine of each model's design keeps on the heap
// after `prepare` beside that of a design of no model.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/models_bench.h"
#include "engine/src/engine.h"
#include "engine/src/models/copy/copy.h"
#include "engine/src/models/copy/copy_samples.h"
#include "engine/src/models/copy/tests/copy_test_design.h"
#include "engine/src/models/stack/stack.h"
#include "engine/src/models/stack/tests/stack_test_design.h"
#include "engine/src/models/station/station.h"
#include "engine/src/models/station/station_notes.h"
#include "engine/src/models/station/station_waves.h"
#include "engine/src/models/station/tests/station_test_design.h"
#include "engine/src/models/strain/strain.h"
#include "engine/src/models/strain/strain_tables.h"
#include "engine/src/models/strain/tests/strain_test_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace {

// The Stack's voice mode: 0 Poly, 1 Mono, 2 Unison.
constexpr std::uint64_t kStackUnison = 2;

}  // namespace

std::vector<bench::ModelCase> bench::station_strain_stack_copy_models() {
  namespace t = engine::test;
  return {
      {"station", [] { return t::station_test_design(); }},
      {"strain", [] { return t::strain_test_design(); }},
      {"stack poly", [] { return t::stack_test_design(); }},
      {"stack unison", [] { return t::stack_test_design(kStackUnison); }},
      {"copy", [] { return t::copy_test_design(); }, {36, 38, 41, 48, 37, 39, 56, 42, 46, 64, 63, 70}},
  };
}

void bench::station_strain_stack_copy_memory() {
  std::size_t waves = 0;
  for (const engine::StationWaveform& wave : engine::station_waveform_bank()) {
    waves += sizeof wave + wave.samples.size() * sizeof(std::int16_t);
  }
  std::printf("process-wide tables: the Station's waves %zu bytes, the Strain's %zu, the Copy's samples %zu\n",
              waves, sizeof(engine::StrainWaves), engine::copy_builtin_samples_bytes());
  std::printf("the model records: StationState %zu, StrainState %zu, StackState %zu, CopyState %zu bytes\n",
              sizeof(engine::StationState), sizeof(engine::StrainState), sizeof(engine::StackState),
              sizeof(engine::CopyState));
  const std::int64_t none = engine_heap_bytes(engine::test::design_with({}));
  std::printf("the heap an engine holds after prepare, less the %lld bytes of a design of no model:\n",
              static_cast<long long>(none));
  for (const ModelCase& model : station_strain_stack_copy_models()) {
    std::printf("%14s  %10lld bytes\n", model.name,
                static_cast<long long>(engine_heap_bytes(model.design()) - none));
  }
}
