// The Pellam effect rack at 48 kHz in 256-frame blocks.
// BM_RackChain: FxRack::run_chain on layer A's chain with each modulation
// unit and the utility alone (at their default rows), three units in one
// chain, an empty chain and a sleeping chain. cpu_s_per_audio_s is
// CPU-seconds per audio-second (0.01 is 1 % of one core); s_per_step the
// time of one 16-sample step, which for the empty chain is the runner's own
// cost; slept_share the part of the steps a sleeping chain slept;
// heap_calls_per_block must stay 0.
// BM_RackBytes: what one rack holds with its 25 units (the object and what
// its constructor allocates). BM_UnitBytes: the same for one unit of each
// place, built as the rack builds it.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_heap.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/rack/fx_rack.h"
#include "engine/pellam/pellam-fx/utility_unit.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace {

constexpr float kRackBenchRate = 48000.0f;
constexpr std::size_t kRackBenchBlock = 256;

struct RackBenchCase {
  const char* name;
  std::array<int, 3> units;  // unit numbers in fxa.slot1..3, 0 for none
  bool silent;
};

// Unit numbers: chor1 16, ens1 17, phas1 18, flng1 19, shift1 20, util1 24.
const std::array<RackBenchCase, 9> kRackBenchCases = {{
    {"chor1", {16, 0, 0}, false},
    {"ens1", {17, 0, 0}, false},
    {"phas1", {18, 0, 0}, false},
    {"flng1", {19, 0, 0}, false},
    {"shift1", {20, 0, 0}, false},
    {"util1", {24, 0, 0}, false},
    {"chor1+phas1+util1", {16, 18, 24}, false},
    {"empty", {0, 0, 0}, false},
    {"sleeping util1", {24, 0, 0}, true},
}};

std::vector<float> rack_bench_bank() {
  const pellam::ParamTableView& table = pellam::param_table_view();
  std::vector<float> bank(table.len());
  for (std::uint16_t i = 0; i < bank.size(); ++i) bank[i] = table.default_value(i);
  return bank;
}

void BM_RackChain(benchmark::State& state) {
  const RackBenchCase& bench_case = kRackBenchCases[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(bench_case.name);
  const pellam::ParamTableView& table = pellam::param_table_view();
  std::vector<float> bank = rack_bench_bank();
  const std::array<std::string_view, 3> slot_keys = {"fxa.slot1", "fxa.slot2", "fxa.slot3"};
  for (std::size_t p = 0; p < slot_keys.size(); ++p) {
    bank[*table.find(slot_keys[p])] = static_cast<float>(bench_case.units[p]);
  }
  pellam::FxRack rack(table, kRackBenchRate, 1024, nullptr);
  const pellam::BankView view{bank, {}};
  const pellam::FxContext context{kRackBenchRate, 120.0f, 1};
  pellam::FxUnitPtr none = rack.prepare(view);

  std::vector<float> source(kRackBenchBlock);
  for (std::size_t i = 0; i < source.size(); ++i) {
    const double phase = 2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / kRackBenchRate;
    source[i] = bench_case.silent ? 0.0f : static_cast<float>(0.3 * std::sin(phase));
  }
  std::vector<float> left(kRackBenchBlock);
  std::vector<float> right(kRackBenchBlock);
  const auto block = [&] {
    std::copy(source.begin(), source.end(), left.begin());
    std::copy(source.begin(), source.end(), right.begin());
    rack.run_chain(0, view, context, left, right);
  };
  // Past the first fades and, for the silent case, into sleep.
  for (int i = 0; i < 20; ++i) block();

  const std::uint64_t steps_before = rack.steps_run();
  const std::uint64_t slept_before = rack.steps_slept();
  bench::heap_counting(true);
  const bench::HeapTally heap_before = bench::heap_tally();
  for (auto _ : state) {
    block();
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  const bench::HeapTally heap_after = bench::heap_tally();
  bench::heap_counting(false);

  const double blocks = static_cast<double>(state.iterations());
  const double audio_seconds = blocks * static_cast<double>(kRackBenchBlock) / kRackBenchRate;
  state.counters["cpu_s_per_audio_s"] =
      benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["s_per_step"] = benchmark::Counter(
      static_cast<double>(kRackBenchBlock / pellam::kFxRackStep),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  const auto steps = static_cast<double>(rack.steps_run() - steps_before);
  state.counters["slept_share"] =
      steps == 0.0 ? 0.0 : static_cast<double>(rack.steps_slept() - slept_before) / steps;
  state.counters["heap_calls_per_block"] =
      static_cast<double>(heap_after.allocations + heap_after.frees - heap_before.allocations - heap_before.frees) /
      blocks;
}
BENCHMARK(BM_RackChain)->DenseRange(0, static_cast<int>(kRackBenchCases.size()) - 1);

template <typename Build>
double rack_bench_bytes(Build build) {
  bench::heap_counting(true);
  const bench::HeapTally before = bench::heap_tally();
  auto kept = build();
  const bench::HeapTally after = bench::heap_tally();
  bench::heap_counting(false);
  benchmark::DoNotOptimize(kept.get());
  return static_cast<double>(after.bytes - before.bytes);
}

void BM_RackBytes(benchmark::State& state) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  const auto build = [&] { return std::make_unique<pellam::FxRack>(table, kRackBenchRate, 1024, nullptr); };
  for (auto _ : state) benchmark::DoNotOptimize(build());
  state.counters["bytes"] = rack_bench_bytes(build);
  state.counters["object_bytes"] = static_cast<double>(sizeof(pellam::FxRack));
}
BENCHMARK(BM_RackBytes)->Unit(benchmark::kMillisecond);

void BM_UnitBytes(benchmark::State& state) {
  const auto place = static_cast<std::size_t>(state.range(0));
  const std::string_view name = pellam::kFxPlaceNames[place];
  state.SetLabel(std::string(name));
  const pellam::ParamTableView& table = pellam::param_table_view();
  const auto build = [&]() -> pellam::FxUnitPtr {
    if (name == "util1" || name == "util2") return std::make_unique<pellam::UtilityUnit>(name, table, kRackBenchRate);
    return pellam::make_fx_unit(place, table, kRackBenchRate, 1024, nullptr);
  };
  for (auto _ : state) benchmark::DoNotOptimize(build());
  state.counters["bytes"] = rack_bench_bytes(build);
}
BENCHMARK(BM_UnitBytes)->DenseRange(0, static_cast<int>(pellam::kFxPlaceCount) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
