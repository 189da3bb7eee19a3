// The shared voice filters and oscillators, one voice's block of 256
// samples per iteration with the cutoff and pitch moving every sample, as
// the voices drive them.
//
// Counters: items_per_second is samples per second; per_sample is the time
// of one sample.

#include <array>
#include <cstddef>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "engine/src/dsp/oscillators.h"
#include "engine/src/dsp/sextet_oscillator.h"
#include "engine/src/dsp/voice_filters.h"

namespace {

constexpr std::size_t kBlock = 256;
constexpr double kRate = 48000.0;

void count_samples(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A block of input: a saw at a pitch no voice would hold still.
std::array<double, kBlock> input_block() {
  std::array<double, kBlock> x{};
  double phase = 0.0;
  for (double& v : x) {
    v = engine::polyblep_wave(3, phase, 0.01);
    phase += 0.0123;
  }
  return x;
}

void BM_BiquadPairTick(benchmark::State& state) {
  const auto x = input_block();
  engine::VoiceBiquadPair pair;
  double cutoff = 800.0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      cutoff = cutoff > 6000.0 ? 800.0 : cutoff * 1.001;
      benchmark::DoNotOptimize(engine::biquad_pair_tick(pair, x[i], cutoff, 0.4, kRate));
    }
  }
  count_samples(state);
}
BENCHMARK(BM_BiquadPairTick);

void BM_SvfMorphTick(benchmark::State& state) {
  const auto x = input_block();
  engine::VoiceSvf svf;
  double cutoff = 800.0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      cutoff = cutoff > 6000.0 ? 800.0 : cutoff * 1.001;
      benchmark::DoNotOptimize(engine::svf_morph_tick(svf, x[i], cutoff, 2.0, 0.3, kRate));
    }
  }
  count_samples(state);
}
BENCHMARK(BM_SvfMorphTick);

// Argument: the wave code.
void BM_PolyblepWave(benchmark::State& state) {
  const auto wave = static_cast<std::uint64_t>(state.range(0));
  double phase = 0.0;
  const double dt = 440.0 / kRate;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      benchmark::DoNotOptimize(engine::polyblep_wave(wave, phase, dt));
      phase += dt;
      if (phase >= 1.0) phase -= 1.0;
    }
  }
  count_samples(state);
}
BENCHMARK(BM_PolyblepWave)->DenseRange(0, 5);

// Argument: the wave code.
void BM_PolyblepWavePw(benchmark::State& state) {
  const auto wave = static_cast<std::uint64_t>(state.range(0));
  double phase = 0.0;
  double width = 0.2;
  const double dt = 440.0 / kRate;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      width = width > 0.8 ? 0.2 : width + 0.001;
      benchmark::DoNotOptimize(engine::polyblep_wave_pw(wave, phase, dt, width));
      phase += dt;
      if (phase >= 1.0) phase -= 1.0;
    }
  }
  count_samples(state);
}
BENCHMARK(BM_PolyblepWavePw)->DenseRange(0, 3);

void BM_PolyblepWaveOfSawAndPulse(benchmark::State& state) {
  const engine::OscillatorShape shape{.wave = 0, .mode = 1, .pulse_on = true};
  double phase = 0.0;
  const double dt = 440.0 / kRate;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      benchmark::DoNotOptimize(engine::polyblep_wave_of(shape, phase, dt, 0.4));
      phase += dt;
      if (phase >= 1.0) phase -= 1.0;
    }
  }
  count_samples(state);
}
BENCHMARK(BM_PolyblepWaveOfSawAndPulse);

void BM_SextetOscTickAllWaves(benchmark::State& state) {
  double phase = 0.0;
  const double dt = 440.0 / kRate;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      benchmark::DoNotOptimize(engine::sextet_osc_tick(true, true, true, 0.3, 0.4, phase, dt));
      phase += dt;
      if (phase >= 1.0) phase -= 1.0;
    }
  }
  count_samples(state);
}
BENCHMARK(BM_SextetOscTickAllWaves);

void BM_SupersawTick(benchmark::State& state) {
  engine::SupersawPhases phases{0.0, 0.13, 0.27, 0.4, 0.55, 0.71, 0.86};
  double f = 220.0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      f = f > 880.0 ? 220.0 : f * 1.0005;
      benchmark::DoNotOptimize(engine::supersaw_tick(phases, f, 0.6, 0.5, 0.8, kRate));
    }
  }
  count_samples(state);
}
BENCHMARK(BM_SupersawTick);

}  // namespace
