// The Wave model's shared tables. BM_WaveSetBuild: building one wave's set
// of tables off the audio thread (/w the wave; law w mod 4, more partials
// for higher waves), with set_bytes the memory one set holds.
// BM_WaveBuild: one voice's wave_build per sample at 48 kHz, a note at
// /hz sweeping the position so every read crossfades two positions.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/src/voices/wave.h"

namespace {

void BM_WaveSetBuild(benchmark::State& state) {
  const auto wave = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(engine::wave_set_build(wave));
  state.counters["set_bytes"] = static_cast<double>(sizeof(engine::WaveSet));
}
BENCHMARK(BM_WaveSetBuild)->Arg(0)->Arg(31)->Unit(benchmark::kMillisecond);

void BM_WaveBuild(benchmark::State& state) {
  engine::WaveLibrary library(30);
  engine::WaveState voice = engine::wave_state_new({}, false, 60.0, &library);
  const double increment = static_cast<double>(state.range(0)) / 48000.0;
  double phase = 0.0;
  double position = 0.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::wave_build(voice, 30, position, phase, increment));
    phase += increment;
    if (phase >= 1.0) phase -= 1.0;
    position += 0.0013;
    if (position >= 62.9) position = 0.5;
  }
  state.counters["set_bytes"] = static_cast<double>(sizeof(engine::WaveSet));
}
BENCHMARK(BM_WaveBuild)->Arg(110)->Arg(1760);

}  // namespace
