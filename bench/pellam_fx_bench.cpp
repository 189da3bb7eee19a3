// The Pellam effect rack at 48 kHz in 256-frame blocks.
// BM_RackChain: FxRack::run_chain on layer A's chain with each unit kind
// alone (at its default rows unless the case says otherwise: the EQ with
// eight dynamic bells, the rack filter with a circuit type at quality 0 and
// 2 and a clean type, the reverb on Hall and with a band gain moving every
// block, the delay kept in a Digi crossfade, the saturation on Tape, the
// convolution with a 2 s stereo impulse), three units in one chain, an
// empty chain and a sleeping chain. cpu_s_per_audio_s is
// CPU-seconds per audio-second (0.01 is 1 % of one core); s_per_step the
// time of one 16-sample step, which for the empty chain is the runner's own
// cost; slept_share the part of the steps a sleeping chain slept;
// heap_calls_per_block must stay 0; worst_block_s is the slowest single
// block timed (the convolution's 4,096-sample burst lands in one).
// BM_RackBytes: what one rack holds with its 25 units (the object and what
// its constructor allocates). BM_UnitBytes: the same for one unit of each
// place, built as the rack builds it.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_heap.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/rack/fx_rack.h"
#include "engine/pellam/pellam-fx/utility_unit.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace {

constexpr float kRackBenchRate = 48000.0f;
constexpr std::size_t kRackBenchBlock = 256;

struct RackBenchRow {
  std::string key;  // empty for none
  float value = 0.0f;
};

struct RackBenchCase {
  const char* name;
  std::array<int, 3> units;  // unit numbers in fxa.slot1..3, 0 for none
  bool silent = false;
  std::vector<RackBenchRow> rows = {};
  std::uint8_t quality = 1;
  // A row set to `moved` on every other block, to keep a unit changing.
  RackBenchRow moving = {};
  float moved = 0.0f;
  bool impulse = false;  // conv1 gets a 2 s stereo Recording
};

// Eight bells from 100 Hz to 12.8 kHz, +6 dB with full dynamics.
std::vector<RackBenchRow> rack_bench_dynamic_eq() {
  std::vector<RackBenchRow> rows;
  for (int b = 0; b < 8; ++b) {
    const std::string band = "eq1.band" + std::to_string(b + 1) + ".";
    rows.push_back({band + "on", 1.0f});
    rows.push_back({band + "type", 0.0f});
    rows.push_back({band + "gain", 6.0f});
    rows.push_back({band + "dyn", 1.0f});
    rows.push_back({band + "threshold", -30.0f});
    rows.push_back({band + "freq", 100.0f * static_cast<float>(1 << b)});
  }
  return rows;
}

// Unit numbers are place index + 1: eq1 1, comp1 3, mb1 5, lim1 6, sat1 7,
// verb1 9, delay1 11, dist1 13, lofi1 15, chor1 16, ens1 17, phas1 18,
// flng1 19, shift1 20, filt1 21, conv1 23, util1 24.
const std::vector<RackBenchCase> kRackBenchCases = {
    {"eq1 8 dynamic bands", {1, 0, 0}, false, rack_bench_dynamic_eq()},
    {"comp1", {3, 0, 0}},
    {"mb1", {5, 0, 0}},
    {"lim1", {6, 0, 0}},
    {"filt1 Ladder q0", {21, 0, 0}, false, {{"filt1.type", 0.0f}}, 0},
    {"filt1 Ladder q2", {21, 0, 0}, false, {{"filt1.type", 0.0f}}, 2},
    {"filt1 clean Low-pass", {21, 0, 0}, false, {{"filt1.type", 6.0f}}, 1},
    {"verb1 Hall", {9, 0, 0}, false, {{"verb1.mode", 2.0f}}},
    {"verb1 Hall band change", {9, 0, 0}, false, {{"verb1.mode", 2.0f}}, 1, {"verb1.rate1.gain", 1.0f}, 3.0f},
    {"delay1 Digi crossfade", {11, 0, 0}, false, {{"delay1.glide", 1.0f}}, 1, {"delay1.sync", 2.0f}, 3.0f},
    {"sat1 Tape", {7, 0, 0}, false, {{"sat1.mode", 0.0f}}},
    {"dist1", {13, 0, 0}},
    {"lofi1", {15, 0, 0}},
    {"conv1 2 s stereo", {23, 0, 0}, false, {}, 1, {}, 0.0f, true},
    {"chor1", {16, 0, 0}},
    {"ens1", {17, 0, 0}},
    {"phas1", {18, 0, 0}},
    {"flng1", {19, 0, 0}},
    {"shift1", {20, 0, 0}},
    {"util1", {24, 0, 0}},
    {"chor1+phas1+util1", {16, 18, 24}},
    {"empty", {0, 0, 0}},
    {"sleeping util1", {24, 0, 0}, true},
};

// A 2 s stereo impulse: decaying noise, the two sides different.
pellam::MaterialRef rack_bench_impulse() {
  constexpr std::size_t kFrames = 96000;
  pellam::Recording recording;
  recording.rate = kRackBenchRate;
  recording.channels = 2;
  recording.samples.resize(kFrames * 2);
  std::uint32_t seed = 0x2545f491u;
  for (std::size_t i = 0; i < recording.samples.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    const double fall = std::exp(-6.9 * static_cast<double>(i / 2) / static_cast<double>(kFrames));
    recording.samples[i] = static_cast<float>(noise * fall * 0.1);
  }
  auto material = std::make_shared<pellam::Material>();
  material->payload = std::move(recording);
  material->name = "bench impulse";
  return material;
}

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
  for (const RackBenchRow& row : bench_case.rows) bank[*table.find(row.key)] = row.value;
  const std::size_t moving = bench_case.moving.key.empty() ? 0 : *table.find(bench_case.moving.key);
  pellam::FxRack rack(table, kRackBenchRate, 1024, bench_case.impulse ? rack_bench_impulse() : nullptr);
  const pellam::BankView view{bank, {}};
  const pellam::FxContext context{kRackBenchRate, 120.0f, bench_case.quality};
  pellam::FxUnitPtr none = rack.prepare(view);

  std::vector<float> source(kRackBenchBlock);
  for (std::size_t i = 0; i < source.size(); ++i) {
    const double phase = 2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / kRackBenchRate;
    source[i] = bench_case.silent ? 0.0f : static_cast<float>(0.3 * std::sin(phase));
  }
  std::vector<float> left(kRackBenchBlock);
  std::vector<float> right(kRackBenchBlock);
  std::uint64_t block_count = 0;
  const auto block = [&] {
    if (!bench_case.moving.key.empty()) {
      bank[moving] = (block_count % 2 == 0) ? bench_case.moving.value : bench_case.moved;
    }
    ++block_count;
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
  double worst = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    block();
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
  state.counters["worst_block_s"] = worst;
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
