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

// lanes: 0 one step, 1 the period's 16 values by envelope_lanes, 2 the same
// by the period's step and 15 sample steps on a copy, which it replaces.
void env_bench_run(benchmark::State& state, const pellam::EnvShape& shape, pellam::EnvStageBlock* block,
                   int lanes_mode = 0) {
  const pellam::EnvSettings settings{0.2f, 1.5f, 0.5f, 0.6f, 0.1f};
  pellam::EnvState env;
  pellam::ControlLanes lanes{};
  int step = 0;
  for (auto _ : state) {
    if (step == 0) env = pellam::EnvState{.stage_state = pellam::EnvStageState::Running};
    if (step == kEnvBenchReleaseStep) env.release_pending = true;
    if (block != nullptr) {
      // Routes move the offsets every control period.
      block->time[9] = 0.001f * static_cast<float>(step & 63);
      block->level[12] = 0.002f * static_cast<float>(step & 31);
    }
    if (lanes_mode == 1) {
      pellam::envelope_lanes(env, shape, settings, block, kEnvBenchDt, kEnvBenchDt / 16.0, lanes);
    } else {
      pellam::envelope_step(env, shape, settings, block, kEnvBenchDt);
      if (lanes_mode == 2) {
        lanes[0] = env.output;
        pellam::EnvState copy = env;
        for (std::size_t i = 1; i < pellam::kControlPeriod; ++i) {
          pellam::envelope_step(copy, shape, settings, block, kEnvBenchDt / 16.0);
          lanes[i] = copy.output;
        }
      }
    }
    benchmark::DoNotOptimize(env.output);
    benchmark::DoNotOptimize(lanes);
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

void BM_EnvelopeLanesDefault(benchmark::State& state) {
  const pellam::EnvShape shape = pellam::default_env_shape();
  env_bench_run(state, shape, nullptr, static_cast<int>(state.range(0)));
}

void BM_EnvelopeLanes32StagesLiveBlock(benchmark::State& state) {
  const pellam::EnvShape shape = env_bench_wide_shape();
  pellam::EnvStageBlock block;
  block.live = true;
  for (int i = 0; i < 4; ++i) {
    block.time[static_cast<std::size_t>(i * 8)] = 0.05f;
    block.level[static_cast<std::size_t>(i * 8)] = -0.05f;
  }
  env_bench_run(state, shape, &block, static_cast<int>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_EnvelopeStepDefault);
BENCHMARK(BM_EnvelopeLanesDefault)->Arg(1)->Arg(2)->ArgName("lanes");
BENCHMARK(BM_EnvelopeLanes32StagesLiveBlock)->Arg(1)->Arg(2)->ArgName("lanes");
BENCHMARK(BM_EnvelopeStep32StagesLiveBlock)->Arg(4)->Arg(32)->ArgName("routed");
