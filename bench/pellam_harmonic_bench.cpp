// The Pellam harmonic engine. BM_HarmonicRender: one engine voice at 48 kHz
// in 16-sample calls with 64, 256 or 512 partials sounding (a 40 Hz note, so
// all of them lie below the Nyquist frequency) and steady settings;
// per_sample is the time of one sample. BM_HarmonicLevelsRecompute: the same
// call when a setting moves every call, the tilt (0) or the morph (1), so the
// voice's 512 levels are worked out again each time (a new tilt also needs
// 512 new tilt gains); per_call is one such call.
// BM_HarmonicBuild: one engine built with a drawn spectrum and an analysed
// material, with engine_bytes its size (it allocates nothing else) and
// tables_bytes the process-wide tables it reads (sine and partial logarithms).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-engines/harmonic_engine.h"
#include "engine/pellam/pellam-engines/harmonic_table.h"

namespace {

constexpr std::size_t kCall = 16;
// 12 log2(40 / 440): a 40 Hz fundamental against A4 = 440 Hz.
constexpr float kPitch40Hz = -41.51317942364757f;

pellam::MaterialRef analysed_material() {
  auto analysis = std::make_shared<pellam::SoundAnalysis>();
  for (std::size_t i = 0; i < 512; ++i) {
    analysis->partials.push_back(pellam::Partial{.freq = 40.0f * static_cast<float>(i + 1),
                                                 .amp = 1.0f / static_cast<float>(i + 1)});
  }
  auto material = std::make_shared<pellam::Material>();
  material->analysis = analysis;
  return material;
}

pellam::CurveSet drawn_spectrum() {
  pellam::CurveSet tables;
  std::vector<float>& levels = tables.spectra["a.hm1"];
  for (std::size_t i = 0; i < 512; ++i) levels.push_back(i % 3 == 0 ? 1.0f : 0.5f);
  return tables;
}

void BM_HarmonicRender(benchmark::State& state) {
  const auto partials = static_cast<std::uint16_t>(state.range(0));
  pellam::HarmonicEngine engine(48000.0f, 1, pellam::EngineCaps{}, analysed_material(), drawn_spectrum(), 0, 0);
  engine.note_on(0, pellam::SourceNote{.id = 0x9E3779B1u});
  const pellam::HarmonicExtras params{.tilt = -3.0f, .morph = 0.5f, .parity = 0.2f, .limit = partials, .quality = 2};
  const pellam::PitchLane pitch{.start = kPitch40Hz, .end = kPitch40Hz};
  std::array<float, kCall> out{};
  for (auto _ : state) {
    engine.render(0, params, pitch, std::nullopt, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCall));
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kCall), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HarmonicRender)->Arg(64)->Arg(256)->Arg(512);

void BM_HarmonicLevelsRecompute(benchmark::State& state) {
  pellam::HarmonicEngine engine(48000.0f, 1, pellam::EngineCaps{}, analysed_material(), drawn_spectrum(), 0, 0);
  engine.note_on(0, pellam::SourceNote{.id = 0x9E3779B1u});
  pellam::HarmonicExtras params{.tilt = -3.0f, .morph = 0.5f, .parity = 0.2f, .limit = 512, .quality = 2};
  const pellam::PitchLane pitch{.start = kPitch40Hz, .end = kPitch40Hz};
  std::array<float, kCall> out{};
  float step = 0.0f;
  for (auto _ : state) {
    (state.range(0) == 0 ? params.tilt : params.morph) = (state.range(0) == 0 ? -3.0f : 0.0f) + step;
    step = step > 1.0f ? 0.0f : step + 0.001f;
    engine.render(0, params, pitch, std::nullopt, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_call"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HarmonicLevelsRecompute)->Arg(0)->Arg(1);

void BM_HarmonicBuild(benchmark::State& state) {
  const pellam::MaterialRef material = analysed_material();
  const pellam::CurveSet tables = drawn_spectrum();
  (void)pellam::harmonic_sine_table();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pellam::make_harmonic_engine(48000.0f, 1, pellam::EngineCaps{}, material, tables, 0, 0));
  }
  state.counters["engine_bytes"] = static_cast<double>(sizeof(pellam::HarmonicEngine));
  state.counters["tables_bytes"] = static_cast<double>(sizeof(pellam::HarmonicTables));
}
BENCHMARK(BM_HarmonicBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
