// The quick controls per application on the process-wide table, with Tone,
// Length, Motion and Space all away from neutral and a reverb and a delay
// placed, so every target does its arithmetic: from a separate source, as
// after a copy of the base values, and in place, as the voice runs it after
// each refill.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-mod/quick_controls.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace {

struct QuickBenchSetup {
  pellam::QuickMap map;
  std::vector<float> values;
};

QuickBenchSetup quick_bench_setup() {
  const pellam::ParamTableView& table = pellam::param_table_view();
  QuickBenchSetup setup{pellam::build_quick_map(table), std::vector<float>(table.len())};
  for (std::size_t slot = 0; slot < setup.values.size(); ++slot) {
    setup.values[slot] = table.default_value(static_cast<std::uint16_t>(slot));
  }
  const pellam::QuickMap& map = setup.map;
  setup.values[map.tone.slot] = -0.4f;
  setup.values[map.length.slot] = 1.6f;
  setup.values[map.motion.slot] = 0.5f;
  setup.values[map.space.slot] = 0.7f;
  setup.values[map.rack_positions[1]] = 9.0f;   // verb1 in fxa
  setup.values[map.rack_positions[7]] = 11.0f;  // delay1 on the master
  return setup;
}

void BM_QuickApplyFromCopy(benchmark::State& state) {
  const QuickBenchSetup setup = quick_bench_setup();
  std::vector<float> destination = setup.values;
  for (auto _ : state) {
    setup.map.apply(setup.values, destination);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// Repeated in place the targets drift to their limits, which costs the same
// arithmetic as any other value.
void BM_QuickApplyInPlace(benchmark::State& state) {
  QuickBenchSetup setup = quick_bench_setup();
  for (auto _ : state) {
    setup.map.apply(setup.values, setup.values);
    benchmark::DoNotOptimize(setup.values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_QuickApplyFromCopy);
BENCHMARK(BM_QuickApplyInPlace);
