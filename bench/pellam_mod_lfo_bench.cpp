// One LFO step per call, as the modulation passes make it every control
// period: each shape at 2.5 Hz with 16-sample steps at 48 kHz, and the drawn
// shape with 16 points both as drawn and with live point offsets (which
// move a copy of its points every step); and a period with per-sample
// values.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-mod/lfo.h"

namespace {

constexpr double kLfoBenchDt = 16.0 / 48000.0;

pellam::LfoShape lfo_bench_shape() {
  pellam::LfoShape shape;
  shape.count = 16;
  for (std::uint8_t i = 0; i < shape.count; ++i) {
    const float x = static_cast<float>(i) / 16.0f;
    shape.points[i] = {x, (i % 2) ? 0.8f : -0.6f, (i % 3) ? 0.4f : 0.0f};
  }
  return shape;
}

void lfo_bench_run(benchmark::State& state, bool live) {
  const pellam::LfoShape shape = lfo_bench_shape();
  pellam::LfoPointBlock block;
  block.live = live;
  for (std::size_t i = 0; i < 16; ++i) {
    block.dx[i] = 0.01f * static_cast<float>(i % 4);
    block.dy[i] = -0.1f;
  }
  pellam::LfoInput in;
  in.settings.shape = static_cast<std::uint8_t>(state.range(0));
  in.settings.trig = pellam::kLfoFree;
  in.settings.smooth = 0.005f;
  in.shape = &shape;
  in.points = &block;
  in.rate = 2.5f;
  pellam::LfoState lfo;
  lfo.rng = 0x1234;
  for (auto _ : state) {
    in.clock_seconds += kLfoBenchDt;
    benchmark::DoNotOptimize(lfo.advance(in, kLfoBenchDt));
  }
  state.SetItemsProcessed(state.iterations());
}

// A control period with per-sample values, as a sample-accurate route wants
// them: advance_lanes, or (copy != 0) the period's step and 15 sample steps
// on a copy, which it replaces.
void lfo_bench_lanes(benchmark::State& state, bool live) {
  const pellam::LfoShape shape = lfo_bench_shape();
  pellam::LfoPointBlock block;
  block.live = live;
  for (std::size_t i = 0; i < 16; ++i) block.dx[i] = 0.01f * static_cast<float>(i % 4);
  pellam::LfoInput in;
  in.settings.shape = static_cast<std::uint8_t>(state.range(0));
  in.settings.trig = pellam::kLfoFree;
  in.shape = &shape;
  in.points = &block;
  in.rate = 2.5f;
  const bool copy = state.range(1) != 0;
  pellam::LfoState lfo;
  pellam::ControlLanes lanes;
  for (auto _ : state) {
    in.clock_seconds += kLfoBenchDt;
    if (copy) {
      lanes[0] = lfo.advance(in, kLfoBenchDt);
      pellam::LfoState stepped = lfo;
      pellam::LfoInput shifted = in;
      for (std::size_t i = 1; i < pellam::kControlPeriod; ++i) {
        shifted.clock_seconds = in.clock_seconds + static_cast<double>(i) * (kLfoBenchDt / 16.0);
        lanes[i] = stepped.advance(shifted, kLfoBenchDt / 16.0);
      }
    } else {
      lfo.advance_lanes(in, kLfoBenchDt, kLfoBenchDt / 16.0, lanes);
    }
    benchmark::DoNotOptimize(lanes);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LfoAdvance(benchmark::State& state) { lfo_bench_run(state, false); }
void BM_LfoLanes(benchmark::State& state) { lfo_bench_lanes(state, false); }
void BM_LfoLanesLivePoints(benchmark::State& state) { lfo_bench_lanes(state, true); }
void BM_LfoAdvanceLivePoints(benchmark::State& state) { lfo_bench_run(state, true); }

}  // namespace

BENCHMARK(BM_LfoAdvance)->DenseRange(0, 7);
BENCHMARK(BM_LfoAdvanceLivePoints)->Arg(pellam::kLfoDrawn);
BENCHMARK(BM_LfoLanes)->ArgsProduct({{pellam::kLfoSine, pellam::kLfoTriangle, pellam::kLfoDrawn}, {0, 1}})->ArgNames({"shape", "copy"});
BENCHMARK(BM_LfoLanesLivePoints)->ArgsProduct({{pellam::kLfoDrawn}, {0, 1}})->ArgNames({"shape", "copy"});
