// One instance's process call as a host makes it: 48 kHz, 256-frame stereo
// blocks, with 0, 1 or 16 notes held, with and without host automation of
// eight parameters in every block.
//
// Counters: cpu_per_audio_s is the CPU seconds spent per second of audio
// rendered (1 would be all of one core in real time); allocs_per_block and
// frees_per_block count the heap calls made inside process (operator new
// and delete; the instance is linked into this program).

#include <array>
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/bench_heap.h"
#include "bench/process_rig.h"

namespace {

constexpr double kRate = bench::kRigRate;
constexpr std::int32_t kFrames = bench::kRigFrames;
constexpr std::array<vst::ParamID, 8> kAutomated = {3, 16, 30, 45, 60, 77, 101, 120};

// Arguments: the notes held, and whether eight parameters move every block.
void BM_Process(benchmark::State& state) {
  const auto held = static_cast<std::int16_t>(state.range(0));
  const bool automate = state.range(1) != 0;
  bench::ProcessRig rig;
  vst3host::ParameterChanges& changes = rig.changes;
  for (const vst::ParamID id : kAutomated) changes.queue(id).points().reserve(1);

  // The held notes start in the first block and are never released.
  for (std::int16_t k = 0; k < held; ++k) rig.note_on(k * 8, static_cast<std::int16_t>(40 + k), 0.8f);
  rig.process();
  rig.events.events().clear();
  rig.data.input_parameter_changes = automate ? changes.get() : nullptr;

  const bench::HeapTally before = bench::heap_tally();
  std::uint64_t block = 0;
  for (auto _ : state) {
    // The host's filling of its queues is timed too: a few stores, next to
    // nothing beside the block.
    if (automate) {
      for (std::size_t i = 0; i < kAutomated.size(); ++i) {
        auto& points = changes.queue(kAutomated[i]).points();
        points.clear();
        points.push_back({0, 0.5 + 0.4 * std::sin(0.05 * static_cast<double>(block) + static_cast<double>(i))});
      }
    }
    bench::heap_counting(true);
    rig.process();
    bench::heap_counting(false);
    benchmark::DoNotOptimize(rig.left.data());
    rig.advance();
    ++block;
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["cpu_per_audio_s"] =
      benchmark::Counter(blocks * kFrames / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  const bench::HeapTally after = bench::heap_tally();
  state.counters["allocs_per_block"] = static_cast<double>(after.allocations - before.allocations) / blocks;
  state.counters["frees_per_block"] = static_cast<double>(after.frees - before.frees) / blocks;
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_Process)
    ->ArgNames({"held", "automated"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({0, 1})
    ->Args({16, 1});

}  // namespace
