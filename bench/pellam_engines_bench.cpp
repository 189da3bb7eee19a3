// The Pellam layer's Sub oscillator and its band-limited step table.
// BM_Sub: one 64-sample block per iteration at 48 kHz, wave 0..3 (sine,
// triangle, saw, square) and the sounding frequency in Hz; per_sample is the
// time of one sample. BM_BlepTableBuild: one build of the process-wide step
// table (paid once per process, off the audio thread), with table_bytes the
// memory it holds.

#include <array>
#include <cstddef>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-engines/blep_oscillator.h"
#include "engine/pellam/pellam-engines/blep_table.h"

namespace {

constexpr std::size_t kBlock = 64;

void BM_Sub(benchmark::State& state) {
  const auto wave = static_cast<std::uint8_t>(state.range(0));
  const auto hz = static_cast<double>(state.range(1));
  // One octave below a4 = 2 × hz at pitch 0.
  const pellam::SubSettings settings{.level = 0.8f, .a4 = static_cast<float>(2.0 * hz), .octave = -1, .wave = wave,
                                     .enabled = 1};
  pellam::BlepOscillator osc(48000.0f);
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    osc.render(settings, pellam::PitchLane{}, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
  state.counters["per_sample"] =
      benchmark::Counter(static_cast<double>(kBlock),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Sub)->ArgsProduct({{0, 1, 2, 3}, {110, 880, 7040}});

void BM_BlepTableBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pellam::BlepTable::build());
  state.counters["table_bytes"] = static_cast<double>(sizeof(pellam::BlepTable));
}
BENCHMARK(BM_BlepTableBuild)->Unit(benchmark::kMillisecond);

}  // namespace
