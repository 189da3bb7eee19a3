// One envelope step per call, at one control period of 16 samples at
// 48 kHz: the classic ADSR, and a 32-stage drawn shape with a loop under a
// live stage block (a few routed stages, and every stage routed, the worst
// case, where each step re-maps the section's stage times).

#include <cstdint>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-mod/envelope.h"

namespace {

constexpr double kEnvBenchDt = 16.0 / 48000.0;
// A note lasts 3 s of steps and is let go after 2 s, so every state is met.
constexpr int kEnvBenchNoteSteps = 9000;
constexpr int kEnvBenchReleaseStep = 6000;

pellam::EnvShape env_bench_wide_shape() {
  pellam::EnvShape shape;
  shape.count = 32;
  shape.peak = 7;
  shape.sustain = 24;
  shape.loop_start = 8;
  shape.loop_end = 23;
  for (std::size_t i = 0; i < 32; ++i) {
    shape.times[i] = 0.05f + 0.01f * static_cast<float>(i % 9);
    shape.levels[i] = 0.2f + 0.15f * static_cast<float>(i % 5);
    shape.curves[i] = 0.1f * static_cast<float>(i % 7) - 0.3f;
    const std::size_t section = i <= shape.peak ? 0 : (i <= shape.sustain ? 1 : 2);
    shape.segment_times[section] += shape.times[i];
  }
  return shape;
}

void env_bench_run(benchmark::State& state, const pellam::EnvShape& shape, pellam::EnvStageBlock* block) {
  const pellam::EnvSettings settings{0.2f, 1.5f, 0.5f, 0.6f, 0.1f};
  pellam::EnvState env;
  int step = 0;
  for (auto _ : state) {
    if (step == 0) env = pellam::EnvState{.stage_state = pellam::EnvStageState::Running};
    if (step == kEnvBenchReleaseStep) env.release_pending = true;
    if (block != nullptr) {
      // Routes move the offsets every control period.
      block->time[9] = 0.001f * static_cast<float>(step & 63);
      block->level[12] = 0.002f * static_cast<float>(step & 31);
    }
    pellam::envelope_step(env, shape, settings, block, kEnvBenchDt);
    benchmark::DoNotOptimize(env.output);
    step = step + 1 == kEnvBenchNoteSteps ? 0 : step + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EnvelopeStepDefault(benchmark::State& state) {
  const pellam::EnvShape shape = pellam::default_env_shape();
  env_bench_run(state, shape, nullptr);
}

void BM_EnvelopeStep32StagesLiveBlock(benchmark::State& state) {
  const pellam::EnvShape shape = env_bench_wide_shape();
  pellam::EnvStageBlock block;
  block.live = true;
  const int routed = static_cast<int>(state.range(0));
  for (int i = 0; i < routed; ++i) {
    const auto stage = static_cast<std::size_t>(i * 32 / routed);
    block.time[stage] = 0.05f;
    block.level[stage] = -0.05f;
  }
  env_bench_run(state, shape, &block);
}

}  // namespace

BENCHMARK(BM_EnvelopeStepDefault);
BENCHMARK(BM_EnvelopeStep32StagesLiveBlock)->Arg(4)->Arg(32)->ArgName("routed");
