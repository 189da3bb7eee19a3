// The Pellam wavetable source on the built-in table set.
// BM_WavetableVoice: one engine voice at 48 kHz in 16-sample calls, per
// quality (0 draft, 1 standard, 2 best) without shapes and with two (phase
// distortion and sync); the frame position sits between two frames, so each
// sample blends two. per_sample is the time of one sample.
// BM_WavetableEngineBuild: one engine built on the warmed set, with
// engine_bytes its size (the constructor allocates nothing else).
// BM_BuiltinTableBuild: one build of the default set (paid once per process,
// off the audio thread), with set_bytes the memory the shared set holds.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/pellam/pellam-engines/builtin_tables.h"
#include "engine/pellam/pellam-engines/warm_tables.h"
#include "engine/pellam/pellam-engines/wavetable_engine.h"

namespace {

constexpr std::size_t kCallSamples = 16;

void BM_WavetableVoice(benchmark::State& state) {
  pellam::warm_pellam_tables();
  pellam::WavetableParams params;
  params.quality = static_cast<std::uint8_t>(state.range(0));
  params.pos = 100.5f;
  if (state.range(1) != 0) {
    params.shape1.kind = 5;
    params.shape1.values.fill(0.4f);
    params.shape2.kind = 1;
    params.shape2.values.fill(0.3f);
  }
  pellam::WavetableEngine engine(48000.0f, 1, nullptr, 0, 0);
  engine.note_on(0, pellam::SourceNote{.id = 1});
  // 220 Hz: a middle level, and a few wraps and corners per call.
  const pellam::PitchLane pitch{.start = -12.0f, .end = -12.0f};
  std::array<float, kCallSamples> out{};
  for (auto _ : state) {
    engine.render(0, params, pitch, std::nullopt, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCallSamples));
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kCallSamples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WavetableVoice)->ArgNames({"quality", "shapes"})->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_WavetableEngineBuild(benchmark::State& state) {
  pellam::warm_pellam_tables();
  for (auto _ : state) benchmark::DoNotOptimize(pellam::make_wavetable_engine(48000.0f, 1, nullptr, 0, 0));
  state.counters["engine_bytes"] = static_cast<double>(sizeof(pellam::WavetableEngine));
}
BENCHMARK(BM_WavetableEngineBuild);

void BM_BuiltinTableBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pellam::build_builtin_table(256));
  std::size_t bytes = sizeof(pellam::Material);
  for (const auto& level : pellam::builtin_table_set()->table()->levels) bytes += level.capacity() * sizeof(float);
  state.counters["set_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuiltinTableBuild)->Unit(benchmark::kMillisecond);

}  // namespace
