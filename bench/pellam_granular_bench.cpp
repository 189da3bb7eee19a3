// The Pellam granular and spectral sample engines, one engine voice at 48 kHz
// in 16-sample calls as the layer renders them. BM_Granular: 16 grains
// sounding (Draft, the cap; 0.1 s grains) and 64 (Standard; 0.5 s grains,
// of which the engine remembers the window values of the first 8192
// samples), Hann windows, one voice of a pool of 64. BM_Spectral: 64 partials at Standard quality, scanning. The
// per_sample counter is the time of one output sample of one voice.
// BM_*Build: one construction with the binding's arguments; engine_bytes is
// the object plus what its constructor allocated (the material, shared with
// the Sound, is not counted).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-engines/granular_engine.h"
#include "engine/pellam/pellam-engines/spectral_engine.h"

namespace {

constexpr std::size_t kCall = 16;
constexpr float kRate = 48000.0f;

// Two seconds of a mono 220 Hz-ish saw with an analysis of 64 peaks and one
// frame per 256 samples.
pellam::MaterialRef bench_material() {
  pellam::Recording rec;
  rec.samples.resize(96000);
  for (std::size_t i = 0; i < rec.samples.size(); ++i) {
    rec.samples[i] = static_cast<float>(i % 218) / 109.0f - 1.0f;
  }
  rec.root = 57.0f;
  auto analysis = std::make_shared<pellam::SoundAnalysis>();
  for (int j = 1; j <= 64; ++j) {
    analysis->partials.push_back(
        pellam::Partial{.freq = 220.0f * static_cast<float>(j), .amp = 1.0f / static_cast<float>(j), .phase = 0.3f});
  }
  analysis->frames.resize(rec.samples.size() / 256);
  for (std::size_t k = 0; k < analysis->frames.size(); ++k) {
    for (std::size_t b = 0; b < pellam::kSpectrumBins; ++b) {
      analysis->frames[k][b] = 1.0f / static_cast<float>(1 + b + k % 7);
    }
  }
  auto material = std::make_shared<pellam::Material>();
  material->payload = std::move(rec);
  material->analysis = std::move(analysis);
  return material;
}

const pellam::EngineCaps kBindingCaps{.grains = 64};

void per_sample_counter(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCall));
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kCall), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Granular(benchmark::State& state) {
  const auto grains = static_cast<std::uint16_t>(state.range(0));
  pellam::GranularEngine engine(kRate, 1, kBindingCaps, bench_material(), false, 0);
  pellam::SampleExtras p;
  p.mode = 1;
  p.pos = 0.3f;
  p.gsize = grains > 16 ? 0.5f : 0.1f;  // with 200 grains a second, 100 or 20 would overlap
  p.gdens = 200.0f;
  p.glimit = grains;
  p.gspray = 0.05f;
  p.gwin = 0;
  p.quality = grains > 16 ? 1 : 0;
  engine.note_on(0, pellam::SourceNote{.pitch = 60.0f, .velocity = 1.0f, .id = 0x2468ace1});
  const pellam::PitchLane pitch{.start = -9.0f, .end = -9.0f};
  std::vector<float> out(kCall);
  // Fill the pool before timing.
  for (int i = 0; i < 2000; ++i) engine.render(0, p, pitch, std::nullopt, out);
  for (auto _ : state) {
    engine.render(0, p, pitch, std::nullopt, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["sounding"] = engine.voice(0).active_count;
  per_sample_counter(state);
}
BENCHMARK(BM_Granular)->Arg(16)->Arg(64);

void BM_Spectral(benchmark::State& state) {
  pellam::SpectralEngine engine(kRate, 1, bench_material(), pellam::CurveSet{}, false, 0);
  pellam::SampleExtras p;
  p.mode = 2;
  p.mask = 0.5f;
  p.quality = 1;
  engine.note_on(0, pellam::SourceNote{.pitch = 60.0f, .velocity = 1.0f, .id = 1});
  const pellam::PitchLane pitch{.start = -9.0f, .end = -9.0f};
  std::vector<float> out(kCall);
  std::size_t calls = 0;
  for (auto _ : state) {
    // Restart before the scan runs off the analysis.
    if (++calls % 10000 == 0) engine.note_on(0, pellam::SourceNote{.pitch = 60.0f, .velocity = 1.0f, .id = 1});
    engine.render(0, p, pitch, std::nullopt, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["partials"] = static_cast<double>(engine.partial_sets()[0].partials.size());
  per_sample_counter(state);
}
BENCHMARK(BM_Spectral);

void BM_GranularBuild(benchmark::State& state) {
  const pellam::MaterialRef material = bench_material();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto engine = std::make_unique<pellam::GranularEngine>(kRate, 1, kBindingCaps, material, false, 0);
    bytes = sizeof(pellam::GranularEngine) + engine->heap_bytes();
    benchmark::DoNotOptimize(engine.get());
  }
  state.counters["engine_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GranularBuild)->Unit(benchmark::kMicrosecond);

void BM_SpectralBuild(benchmark::State& state) {
  const pellam::MaterialRef material = bench_material();
  const pellam::CurveSet tables;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto engine = std::make_unique<pellam::SpectralEngine>(kRate, 1, material, tables, false, 0);
    bytes = sizeof(pellam::SpectralEngine) + engine->heap_bytes();
    benchmark::DoNotOptimize(engine.get());
  }
  state.counters["engine_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SpectralBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
