// The Pellam filters.
// BM_FilterUnit: one unit of each type 0..17 at oversampling tier 0, 1 and 2
// (48, 96 and 192 kHz) in 64-sample calls, in nanoseconds per sample
// (per_sample) beside the unit's own `cost` figure, so that the cost tables
// can be checked for proportion.
// BM_CircuitSolver: the circuit types 0..5 at resonance 0.95 and drive 1 with
// the solver off and at 2 iterations, with the mean events per sample.
// BM_FilterCore: VoiceFilterCore::process with the default types (Morph SVF
// and Ladder) in nanoseconds per base sample per voice (per_voice_sample),
// at x1, x2 and x4, mono and stereo, feedback off and on.
// BM_UnitBytes / BM_CoreBytes: bytes per unit and per core (the object and
// what its constructor allocates), with the Comb's ring at 48 kHz and at
// 192 kHz x4.
// BM_CoreSilence: a silent core 10 s after a loud note against a fresh one;
// the two should cost the same (no subnormal slow-down).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_heap.h"
#include "engine/pellam/pellam-filters/filter_unit.h"
#include "engine/pellam/pellam-filters/voice_filter_core.h"

namespace {

constexpr float kFilterBenchRate = 48000.0f;
constexpr std::size_t kUnitBlock = 64;

std::vector<float> filter_bench_noise(std::size_t n, float level) {
  std::vector<float> out(n);
  std::uint32_t s = 0x2545F491u;
  for (float& x : out) {
    s = s * 1664525u + 1013904223u;
    x = (static_cast<float>(s >> 8) * (1.0f / 8388608.0f) - 1.0f) * level;
  }
  return out;
}

void set_per(benchmark::State& state, const char* name, double items_per_iteration) {
  state.counters[name] = benchmark::Counter(
      items_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

pellam::FilterSettings bench_settings(float rate) {
  pellam::FilterSettings s = pellam::factory_filter_settings(rate);
  s.cutoff = 1200.0f;
  s.resonance = 0.5f;
  s.drive = 0.3f;
  s.variant = 0.3f;
  return s;
}

void BM_FilterUnit(benchmark::State& state) {
  const auto type = static_cast<std::uint8_t>(state.range(0));
  const auto tier = static_cast<std::uint8_t>(state.range(1));
  const float rate = kFilterBenchRate * static_cast<float>(1u << tier);
  const pellam::FilterUnitPtr unit = pellam::make_filter_unit(type, rate);
  std::vector<float> curve(64);
  for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = static_cast<float>(i % 16) / 15.0f;
  unit->set_curve(curve);
  unit->configure(bench_settings(rate));
  const std::vector<float> noise = filter_bench_noise(kUnitBlock, 0.5f);
  std::array<float, kUnitBlock> buffer{};
  for (auto _ : state) {
    std::copy(noise.begin(), noise.end(), buffer.begin());
    unit->process(buffer, std::nullopt);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  set_per(state, "per_sample", static_cast<double>(kUnitBlock));
  state.counters["cost"] = unit->cost(tier);
}
BENCHMARK(BM_FilterUnit)->ArgsProduct({benchmark::CreateDenseRange(0, 17, 1), {0, 1, 2}});

void BM_CircuitSolver(benchmark::State& state) {
  const auto type = static_cast<std::uint8_t>(state.range(0));
  const bool solver = state.range(1) != 0;
  const pellam::FilterUnitPtr unit = pellam::make_filter_unit(type, kFilterBenchRate);
  pellam::FilterSettings settings = bench_settings(kFilterBenchRate);
  settings.resonance = 0.95f;
  settings.drive = 1.0f;
  settings.solver_on = solver ? 1 : 0;
  settings.max_iterations = 2;
  unit->configure(settings);
  const std::vector<float> noise = filter_bench_noise(kUnitBlock, 1.0f);
  std::array<float, kUnitBlock> buffer{};
  std::uint64_t events = 0;
  std::uint64_t samples = 0;
  for (auto _ : state) {
    std::copy(noise.begin(), noise.end(), buffer.begin());
    unit->process(buffer, std::nullopt);
    events += unit->take_event_count();
    samples += kUnitBlock;
    benchmark::DoNotOptimize(buffer.data());
  }
  set_per(state, "per_sample", static_cast<double>(kUnitBlock));
  state.counters["events_per_sample"] = samples == 0 ? 0.0 : static_cast<double>(events) / static_cast<double>(samples);
}
BENCHMARK(BM_CircuitSolver)->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {0, 1}});

// One core fed with noise on both inputs at the oversampled rate.
struct CoreRig {
  explicit CoreRig(std::uint32_t factor) : core(kFilterBenchRate, factor) {
    block.oversampling = factor;
    block.filter1.cutoff = 1500.0f;
    block.filter1.resonance = 0.4f;
    block.filter2.cutoff = 3000.0f;
    block.filter2.resonance = 0.3f;
    block.hp_cut = 40.0f;
    block.core_drive = 3.0f;
  }
  void run(std::span<const float> a, std::span<const float> b) {
    core.process(block, {a, a}, {b, b}, {silent, silent}, std::nullopt, left, right, pellam::kFilterCoreBaseBlock);
  }
  pellam::VoiceFilterCore core;
  pellam::VoiceFilterBlock block;
  std::array<float, pellam::kFilterCoreBlock> silent{};
  std::array<float, pellam::kFilterCoreBaseBlock> left{};
  std::array<float, pellam::kFilterCoreBaseBlock> right{};
};

void BM_FilterCore(benchmark::State& state) {
  const auto factor = static_cast<std::uint32_t>(state.range(0));
  CoreRig rig(factor);
  rig.block.stereo = state.range(1) != 0;
  rig.block.fb_amt = state.range(2) != 0 ? 0.4f : 0.0f;
  rig.block.fb_tone = -0.3f;
  const std::vector<float> noise = filter_bench_noise(pellam::kFilterCoreBlock, 0.3f);
  for (auto _ : state) {
    rig.run(noise, noise);
    benchmark::DoNotOptimize(rig.left.data());
    benchmark::DoNotOptimize(rig.right.data());
  }
  set_per(state, "per_voice_sample", static_cast<double>(pellam::kFilterCoreBaseBlock));
}
BENCHMARK(BM_FilterCore)->ArgsProduct({{1, 2, 4}, {0, 1}, {0, 1}});

void BM_UnitBytes(benchmark::State& state) {
  const auto type = static_cast<std::uint8_t>(state.range(0));
  const float rate = state.range(1) != 0 ? 192000.0f * 4.0f : kFilterBenchRate;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bench::heap_counting(true);
    const bench::HeapTally before = bench::heap_tally();
    pellam::FilterUnitPtr unit = pellam::make_filter_unit(type, rate);
    const bench::HeapTally after = bench::heap_tally();
    bench::heap_counting(false);
    bytes = after.bytes - before.bytes;
    benchmark::DoNotOptimize(unit.get());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_UnitBytes)->ArgsProduct({benchmark::CreateDenseRange(0, 17, 1), {0, 1}})->Unit(benchmark::kMicrosecond);

// The default core, and one whose four slots are Combs (48 kHz x1, 192 kHz
// x4).
void BM_CoreBytes(benchmark::State& state) {
  const bool comb = state.range(0) != 0;
  const bool high = state.range(1) != 0;
  const float rate = high ? 192000.0f : kFilterBenchRate;
  const std::uint32_t factor = high ? 4 : 1;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bench::heap_counting(true);
    const bench::HeapTally before = bench::heap_tally();
    auto core = std::make_unique<pellam::VoiceFilterCore>(rate, factor);
    if (comb) {
      pellam::FilterCoreSlots old = core->set_types(pellam::VoiceFilterCore::build_slots(0x0C0C, rate, factor));
      old = {};
    }
    const bench::HeapTally after = bench::heap_tally();
    bench::heap_counting(false);
    bytes = after.bytes - before.bytes;
    benchmark::DoNotOptimize(core.get());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["object_bytes"] = static_cast<double>(sizeof(pellam::VoiceFilterCore));
}
BENCHMARK(BM_CoreBytes)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_CoreSilence(benchmark::State& state) {
  const bool after_note = state.range(0) != 0;
  CoreRig rig(2);
  rig.block.stereo = true;
  rig.block.fb_amt = 0.5f;
  rig.block.fb_tone = -0.5f;
  const std::vector<float> loud = filter_bench_noise(pellam::kFilterCoreBlock, 1.0f);
  const std::array<float, pellam::kFilterCoreBlock> silence{};
  if (after_note) {
    for (int i = 0; i < 3000; ++i) rig.run(loud, loud);  // one second
    const int ten_seconds = static_cast<int>(10.0f * kFilterBenchRate) / static_cast<int>(pellam::kFilterCoreBaseBlock);
    for (int i = 0; i < ten_seconds; ++i) rig.run(silence, silence);
  }
  for (auto _ : state) {
    rig.run(silence, silence);
    benchmark::DoNotOptimize(rig.left.data());
  }
  set_per(state, "per_voice_sample", static_cast<double>(pellam::kFilterCoreBaseBlock));
}
BENCHMARK(BM_CoreSilence)->Arg(0)->Arg(1)->ArgName("after_note");

}  // namespace
