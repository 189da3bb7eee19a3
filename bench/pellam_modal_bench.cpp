// The Pellam modal engine and layer noise, in nanoseconds per sample of one
// engine voice at 48 kHz in 16-sample calls (per_voice_sample).
// BM_Modal: modes 32 or 128, members 1 or 8; with eight members each engine
// voice plays its own pitch (a detuned unison stack), rendered in turn for
// each sub-block as the layer does. Strike exciter with a long decay, so the
// resonators ring throughout.
// BM_Noise: one noise source per type (0 White .. 5 input).
// BM_ModalBuild / BM_NoiseBuild: one construction, with bytes the object and
// what its constructor allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <benchmark/benchmark.h>

#include "bench/bench_heap.h"
#include "engine/pellam/pellam-engines/modal_engine.h"
#include "engine/pellam/pellam-engines/noise_source.h"
#include "engine/pellam/pellam-engines/warm_tables.h"

namespace {

constexpr std::size_t kBlock = 16;
constexpr float kRate = 48000.0f;

void set_per_voice_sample(benchmark::State& state, double samples_per_iteration) {
  state.counters["per_voice_sample"] = benchmark::Counter(
      samples_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Modal(benchmark::State& state) {
  pellam::warm_pellam_tables();
  const auto modes = static_cast<std::uint16_t>(state.range(0));
  const auto members = static_cast<unsigned>(state.range(1));
  pellam::ModalEngine engine(kRate, 1, pellam::EngineCaps{}, nullptr, pellam::CurveSet{}, 0, 0);
  const pellam::SourceParams params =
      pellam::ModalExtras{.decay = 20.0f, .bright = 0.6f, .damp = 0.3f, .modes = modes,
                          .unison = static_cast<std::uint8_t>(members), .exciter = 0, .body = 0};
  std::array<pellam::PitchLane, pellam::kEngineVoices> lanes{};
  for (unsigned v = 0; v < pellam::kEngineVoices; ++v) {
    // A string at 55 Hz keeps all 128 modes below Nyquist; members spread
    // by 7 cents each.
    lanes[v].start = -36.0f + 0.07f * static_cast<float>(v);
    lanes[v].end = lanes[v].start;
    engine.note_on(v, pellam::SourceNote{.pitch = 33.0f, .velocity = 0.9f, .id = 0x2f3b1c01});
  }
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    for (unsigned v = 0; v < members; ++v) {
      engine.render(v, params, lanes[v], std::nullopt, out);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.counters["active"] = engine.active_modes(0);
  set_per_voice_sample(state, static_cast<double>(kBlock * members));
}
BENCHMARK(BM_Modal)->ArgsProduct({{32, 128}, {1, 8}});

void BM_Noise(benchmark::State& state) {
  const auto type = static_cast<std::uint8_t>(state.range(0));
  auto material = std::make_shared<pellam::Material>();
  pellam::Recording recording;
  recording.samples.resize(2 * 48000);
  for (std::size_t i = 0; i < recording.samples.size(); ++i) {
    recording.samples[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
  }
  recording.channels = 2;
  recording.rate = 44100.0f;
  material->payload = std::move(recording);
  pellam::NoiseSource noise(kRate, material);
  const std::array<float, kBlock> input{0.25f};
  std::array<float, kBlock> out{};
  const pellam::NoiseParams params{.level = 0.7f, .type = type, .on = 1};
  for (auto _ : state) {
    noise.render(params, std::span<const float>(input), out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_per_voice_sample(state, static_cast<double>(kBlock));
}
BENCHMARK(BM_Noise)->DenseRange(0, 5);

template <typename Build>
void measure_build(benchmark::State& state, Build build) {
  for (auto _ : state) benchmark::DoNotOptimize(build());
  bench::heap_counting(true);
  const bench::HeapTally before = bench::heap_tally();
  auto kept = build();
  const bench::HeapTally after = bench::heap_tally();
  bench::heap_counting(false);
  state.counters["bytes"] = static_cast<double>(after.bytes - before.bytes);
}

void BM_ModalBuild(benchmark::State& state) {
  pellam::warm_pellam_tables();
  const pellam::CurveSet tables;
  measure_build(state, [&] {
    return std::make_unique<pellam::ModalEngine>(kRate, 1, pellam::EngineCaps{}, nullptr, tables, 0, 0);
  });
  state.counters["tables_bytes"] = static_cast<double>(sizeof(pellam::ModalTables));
}
BENCHMARK(BM_ModalBuild)->Unit(benchmark::kMicrosecond);

void BM_NoiseBuild(benchmark::State& state) {
  measure_build(state, [] { return std::make_unique<pellam::NoiseSource>(kRate, nullptr); });
}
BENCHMARK(BM_NoiseBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
