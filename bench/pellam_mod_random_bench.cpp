// The per-voice random sources per advance by type, the combiner step per
// operation, and the drawn-curve lookup at the shortest curve and at 64
// points (the longest a route or remap holds).

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-mod/combiner.h"
#include "engine/pellam/pellam-mod/curve_eval.h"
#include "engine/pellam/pellam-mod/random_source.h"

namespace {

// One control period of 16 samples at 48 kHz.
constexpr double kRndBenchPeriod = 16.0 / 48000.0;
// Inputs that change every call, so the compiler cannot hoist the work.
constexpr std::size_t kRndBenchInputs = 1024;

std::vector<float> rnd_bench_inputs(float low, float high) {
  std::vector<float> v(kRndBenchInputs);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A scrambled walk over the range, not a ramp a branch predictor learns.
    const std::size_t k = (i * 389) % kRndBenchInputs;
    v[i] = low + (high - low) * static_cast<float>(k) / static_cast<float>(kRndBenchInputs);
  }
  return v;
}

void BM_RandomAdvance(benchmark::State& state) {
  pellam::RandomInput input;
  input.settings = {.rate = 7.0f, .chance = 0.4f, .smooth = 0.3f,
                    .type = static_cast<std::uint8_t>(state.range(0)), .steps = 16};
  input.stream_seed = 0x1234ull;
  pellam::RandomState random;
  random.rng = 0x9E3779B97F4A7C15ull;
  for (auto _ : state) benchmark::DoNotOptimize(random.advance(input, kRndBenchPeriod));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomAdvance)->ArgName("type")->DenseRange(pellam::kRandomSmooth, pellam::kRandomDrift);

void BM_CombinerStep(benchmark::State& state) {
  const std::vector<pellam::CurvePoint> curve = {{0.0f, 0.0f, 0.5f}, {0.4f, 0.7f, -0.3f}, {1.0f, 1.0f, 0.0f}};
  const std::vector<float> a = rnd_bench_inputs(-1.0f, 1.0f);
  pellam::CombinerStepInput input;
  input.settings = {.amount = 0.4f, .op = static_cast<std::uint8_t>(state.range(0))};
  input.remap = &curve;
  input.b = 0.3f;
  input.bipolar_a = true;
  pellam::CombinerState combiner;
  std::size_t i = 0;
  for (auto _ : state) {
    input.a = a[i];
    benchmark::DoNotOptimize(pellam::combiner_step(combiner, input, 1.0f / 3000.0f));
    i = (i + 1) & (kRndBenchInputs - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CombinerStep)->ArgName("op")->DenseRange(0, 9);

void BM_CurvePointsEval(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<pellam::CurvePoint> points(count);
  for (std::size_t k = 0; k < count; ++k) {
    const float x = static_cast<float>(k) / static_cast<float>(count - 1);
    points[k] = {x, (k % 2 == 0) ? x : 1.0f - x, (k % 3 == 0) ? 0.0f : 0.6f};
  }
  const std::vector<float> xs = rnd_bench_inputs(0.0f, 1.0f);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pellam::curve_points_eval(points, xs[i]));
    i = (i + 1) & (kRndBenchInputs - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurvePointsEval)->ArgName("points")->Arg(2)->Arg(64);

}  // namespace
