// Instantiating the built-in design, as the audio object does once when it
// is made (off the audio thread): the netlist and manual model read, then
// bound into the design.
//
// Counters: peak_bytes is the most heap the binding held at once beyond
// what was live when it began (the documents' texts excluded); allocs is
// the number of heap calls it made.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>

#include <benchmark/benchmark.h>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/design/engine_design.h"

namespace {

// Each block carries its size in front so that a free can take it off the
// live count; the header keeps the block's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  const std::int64_t live = g_live.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return block + kHeader;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  g_live.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block)));
  std::free(block);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

void BM_InstantiateBuiltinDesign(benchmark::State& state) {
  std::int64_t peak = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::int64_t before = g_live.load();
    g_peak.store(before);
    const std::uint64_t calls = g_allocations.load();
    auto ir = engine::read_ir(engine::builtin_netlist_text());
    auto manual = engine::read_manual_model(engine::builtin_manual_model_text());
    if (!ir || !manual) {
      state.SkipWithError("the built-in documents do not read");
      return;
    }
    auto design = engine::instantiate_design(std::move(*ir), std::move(*manual), std::nullopt);
    benchmark::DoNotOptimize(design);
    peak = std::max(peak, g_peak.load() - before);
    allocations = g_allocations.load() - calls;
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_InstantiateBuiltinDesign)->Unit(benchmark::kMillisecond);

}  // namespace
