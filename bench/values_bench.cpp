// The values in force with the cutoff they give, asked once per voice and
// block: the slot form the audio thread uses (the kit step rewritten in
// place, then `cutoff_setting`) beside the name-keyed form kept for callers
// off the audio thread. Both on the built-in design, with a "cutoff" pot of
// the audio law.
//
// Counter: allocs_per_call counts operator new per call.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>

#include <benchmark/benchmark.h>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/documents/ir.h"
#include "engine/src/documents/manual_model.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

engine::EngineDesign builtin_design() {
  auto design = engine::instantiate_design(*engine::read_ir(engine::builtin_netlist_text()),
                                           *engine::read_manual_model(engine::builtin_manual_model_text()),
                                           std::nullopt);
  engine::ControlTaper cutoff;
  cutoff.control = "cutoff";
  cutoff.taper = 1;
  design->tapers.push_back(std::move(cutoff));
  design->document.controls["cutoff"] = 0.5;
  return std::move(*design);
}

void report_allocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs_per_call"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

void BM_ValuesInForceSlots(benchmark::State& state) {
  const engine::EngineDesign design = builtin_design();
  engine::TrimmedSlots values(design);
  const engine::KitVoiceSlots kits(design, values);
  engine::refresh_effective_values(design, kits, values);
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    engine::refresh_effective_values(design, kits, values, "cutoff");
    benchmark::DoNotOptimize(engine::cutoff_setting(design, nullptr, values));
  }
  report_allocations(state, before);
}
BENCHMARK(BM_ValuesInForceSlots);

void BM_ValuesInForceByName(benchmark::State& state) {
  const engine::EngineDesign design = builtin_design();
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    const engine::ControlValues values = engine::effective_values(design, {});
    benchmark::DoNotOptimize(engine::cutoff_setting(design, nullptr, values));
  }
  report_allocations(state, before);
}
BENCHMARK(BM_ValuesInForceByName);

}  // namespace
