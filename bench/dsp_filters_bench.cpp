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

// Times `sample` (called once per sample of the block) and reports the
// rate per sample.
template <class Sample>
void time_samples(benchmark::State& state, Sample sample) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(sample(i));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
  state.counters["per_sample"] =
      benchmark::Counter(static_cast<double>(kBlock),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A phase that runs at 440 Hz and wraps, as a voice keeps it.
struct Phase {
  double value = 0.0;
  static constexpr double kStep = 440.0 / kRate;
  double next() {
    const double now = value;
    value += kStep;
    if (value >= 1.0) value -= 1.0;
    return now;
  }
};

// A cutoff sweeping up over a few octaves and starting again.
struct Sweep {
  double hz = 800.0;
  double next() { return hz = hz > 6000.0 ? 800.0 : hz * 1.001; }
};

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
  Sweep cutoff;
  time_samples(state, [&](std::size_t i) {
    return engine::biquad_pair_tick(pair, x[i], cutoff.next(), 0.4, kRate);
  });
}
BENCHMARK(BM_BiquadPairTick);

void BM_SvfMorphTick(benchmark::State& state) {
  const auto x = input_block();
  engine::VoiceSvf svf;
  Sweep cutoff;
  time_samples(state, [&](std::size_t i) {
    return engine::svf_morph_tick(svf, x[i], cutoff.next(), 2.0, 0.3, kRate);
  });
}
BENCHMARK(BM_SvfMorphTick);

// Argument: the wave code.
void BM_PolyblepWave(benchmark::State& state) {
  const auto wave = static_cast<std::uint64_t>(state.range(0));
  Phase phase;
  time_samples(state, [&](std::size_t) { return engine::polyblep_wave(wave, phase.next(), Phase::kStep); });
}
BENCHMARK(BM_PolyblepWave)->DenseRange(0, 5);

// Argument: the wave code; the width moves every sample.
void BM_PolyblepWavePw(benchmark::State& state) {
  const auto wave = static_cast<std::uint64_t>(state.range(0));
  Phase phase;
  time_samples(state, [&](std::size_t i) {
    return engine::polyblep_wave_pw(wave, phase.next(), Phase::kStep, 0.2 + 0.002 * static_cast<double>(i));
  });
}
BENCHMARK(BM_PolyblepWavePw)->DenseRange(0, 3);

void BM_PolyblepWaveOfSawAndPulse(benchmark::State& state) {
  const engine::OscillatorShape shape{.wave = 0, .mode = 1, .pulse_on = true};
  Phase phase;
  time_samples(state, [&](std::size_t) {
    return engine::polyblep_wave_of(shape, phase.next(), Phase::kStep, 0.4);
  });
}
BENCHMARK(BM_PolyblepWaveOfSawAndPulse);

void BM_SextetOscTickAllWaves(benchmark::State& state) {
  Phase phase;
  time_samples(state, [&](std::size_t) {
    return engine::sextet_osc_tick(true, true, true, 0.3, 0.4, phase.next(), Phase::kStep);
  });
}
BENCHMARK(BM_SextetOscTickAllWaves);

void BM_SupersawTick(benchmark::State& state) {
  engine::SupersawPhases phases{0.0, 0.13, 0.27, 0.4, 0.55, 0.71, 0.86};
  double f = 220.0;
  time_samples(state, [&](std::size_t) {
    f = f > 880.0 ? 220.0 : f * 1.0005;
    return engine::supersaw_tick(phases, f, 0.6, 0.5, 0.8, kRate);
  });
}
BENCHMARK(BM_SupersawTick);

}  // namespace
