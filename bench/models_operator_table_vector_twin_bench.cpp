// The models with voice lists of their own (the Operator, Table, Vector and
// Twin) in the models' benchmark (models_rtf_bench.cpp), each on its test
// design with sixteen keys held, and the bytes they hold: the process-wide
// tables, and what the engine of each model's design keeps on the heap
// after `prepare` beside that of a design of no model.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/models_bench.h"
#include "engine/src/design/engine_tables.h"
#include "engine/src/engine.h"
#include "engine/src/models/operator/operator.h"
#include "engine/src/models/operator/tests/operator_test_design.h"
#include "engine/src/models/table/table.h"
#include "engine/src/models/table/table_wave.h"
#include "engine/src/models/table/tests/table_test_design.h"
#include "engine/src/models/twin/tests/twin_test_design.h"
#include "engine/src/models/twin/twin.h"
#include "engine/src/models/vector/tests/vector_test_design.h"
#include "engine/src/models/vector/vector.h"
#include "engine/src/models/vector/vector_tables.h"
#include "engine/src/tests/engine_test_support.h"

std::vector<bench::ModelCase> bench::own_voice_models() {
  namespace t = engine::test;
  return {
      {"operator", [] { return t::operator_test_design(); }},
      {"table", [] { return t::table_test_design(); }},
      {"vector", [] { return t::vector_test_design(); }},
      {"twin", [] { return t::twin_test_design(); }},
  };
}

void bench::own_voice_memory() {
  std::printf("process-wide tables: the Vector's waves %zu bytes; the Table's waves %zu and harmonic rows %zu\n",
              sizeof(engine::VectorWaveBank), sizeof(engine::TableWaveBank), sizeof(engine::TableHarmonicRows));
  std::printf("the model records: OperatorState %zu, TableState %zu, VectorState %zu, TwinState %zu bytes\n",
              sizeof(engine::OperatorState), sizeof(engine::TableState), sizeof(engine::VectorState),
              sizeof(engine::TwinState));
  const std::int64_t none = engine_heap_bytes(engine::test::design_with({}));
  std::printf("the heap an engine holds after prepare, less the %lld bytes of a design of no model:\n",
              static_cast<long long>(none));
  for (const ModelCase& model : own_voice_models()) {
    std::printf("%14s  %10lld bytes\n", model.name,
                static_cast<long long>(engine_heap_bytes(model.design()) - none));
  }
}
