// The shared chorus, ensemble and reverb per sample. Each iteration runs a
// block of 64 samples; items per second are samples per second, so the
// time per item is the time per sample.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/src/dsp/chorus.h"
#include "engine/src/dsp/ensemble.h"
#include "engine/src/dsp/reverb.h"

namespace {

constexpr std::size_t kBlock = 64;
constexpr double kRate = 48000.0;

std::array<double, kBlock> input_block() {
  std::array<double, kBlock> block{};
  for (std::size_t i = 0; i < kBlock; ++i) block[i] = std::sin(static_cast<double>(i) * 0.07);
  return block;
}

void BM_ChorusTick(benchmark::State& state) {
  engine::ChorusLine line = engine::chorus_line_new(kRate);
  const auto input = input_block();
  for (auto _ : state) {
    for (const double x : input)
      benchmark::DoNotOptimize(engine::chorus_tick(line, x, 0.8, 0.7, kRate));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_ChorusTick);

void BM_EnsembleTick(benchmark::State& state) {
  const engine::EnsembleBounds bounds{0.00128,  0.002432, 0.000768, 0.00384,
                                      0.000288, 0.00128,  0.000128, 0.000384};
  engine::EnsembleLine line = engine::ensemble_line_new(kRate, bounds);
  const auto mode = static_cast<std::uint64_t>(state.range(0));
  const auto input = input_block();
  for (auto _ : state) {
    for (const double x : input) {
      benchmark::DoNotOptimize(engine::ensemble_tick(line, static_cast<float>(x), mode, 0.6));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_EnsembleTick)->Arg(1)->Arg(2)->Arg(3);

// Arg 0: the decay held, as an owner reading it per block; 1: a new decay
// every sample, the cost of the feedback law itself.
void BM_ReverbTick(benchmark::State& state) {
  engine::Reverb reverb = engine::reverb_new(kRate);
  const bool moving = state.range(0) != 0;
  const auto input = input_block();
  double decay = 1.5;
  for (auto _ : state) {
    for (const double x : input) {
      if (moving) decay = decay < 3.0 ? decay + 1e-6 : 1.5;
      benchmark::DoNotOptimize(engine::reverb_tick(reverb, x, decay));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_ReverbTick)->Arg(0)->Arg(1);

}  // namespace
