// The Norb44 console effects stage at 48 kHz in 256-frame blocks. Counters:
// cpu_s_per_audio_s is CPU-seconds per audio-second of the render (below 1
// runs in real time; 0.01 is 1 % of one core); heap_calls_per_block must
// stay 0; BM_StageBytes reports what one stage holds.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "engine/src/fx/norb44_fx.h"

namespace {

std::atomic<std::int64_t> g_heap_calls{0};
std::atomic<std::int64_t> g_live_bytes{0};

}  // namespace

// Live bytes by the allocator's own size of each block, so frees need no
// size of their own.
void* operator new(std::size_t size) {
  g_heap_calls.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_heap_calls.fetch_add(1, std::memory_order_relaxed);
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 256;

// Ten input lists and two outputs of one block; each send carries a tone
// when asked to, otherwise silence.
struct BenchBlock {
  std::array<std::vector<float>, 8> in;
  std::vector<float> left = std::vector<float>(kBlock);
  std::vector<float> right = std::vector<float>(kBlock);

  BenchBlock(bool mix, bool dist, bool spring, bool delay) {
    const std::array<bool, 4> on{mix, dist, spring, delay};
    for (std::size_t k = 0; k < in.size(); ++k) {
      in[k].assign(kBlock, 0.0f);
      if (!on[k / 2]) continue;
      for (std::size_t i = 0; i < kBlock; ++i)
        in[k][i] = static_cast<float>(
            0.3 * std::sin(2.0 * std::numbers::pi * (220.0 + 110.0 * static_cast<double>(k)) *
                           static_cast<double>(i) / kRate));
    }
  }

  void render(engine::Norb44Fx& stage, const engine::FxSettings& settings) {
    engine::norb44_fx_render(stage, settings, in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7],
                             left, right);
  }
};

engine::FxSettings moving_filter_settings() {
  engine::FxSettings s;
  s.cutoff = 1200.0;
  s.resonance = 0.5;
  s.spread = 0.3;
  s.envelope_amount = 2.0;
  s.lfo_amount = 1.0;
  s.lfo_rate = 5.0;
  s.envelope_attack = 0.05;
  s.envelope_decay = 0.3;
  return s;
}

void report(benchmark::State& state, std::int64_t heap_calls) {
  const double audio_seconds =
      static_cast<double>(state.iterations()) * static_cast<double>(kBlock) / kRate;
  state.counters["cpu_s_per_audio_s"] =
      benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["heap_calls_per_block"] =
      static_cast<double>(heap_calls) / static_cast<double>(state.iterations());
}

// Renders with the given sends sounding; a note starts every half second so
// the envelope keeps moving when the filter follows it.
void run_stage(benchmark::State& state, const engine::FxSettings& settings, bool dist, bool spring,
               bool delay) {
  engine::Norb44Fx stage = engine::norb44_fx_new(kRate, kBlock);
  BenchBlock block(true, dist, spring, delay);
  std::int64_t heap_calls = 0;
  std::size_t blocks = 0;
  const std::uint64_t newton_before = engine::colour_stage_newton_steps(stage.colour_left);
  for (auto _ : state) {
    if (blocks++ % 94 == 0) stage.envelope_stage = engine::FxEnvelopeStage::kAttack;
    const std::int64_t before = g_heap_calls.load(std::memory_order_relaxed);
    block.render(stage, settings);
    heap_calls += g_heap_calls.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(block.left.data());
    benchmark::DoNotOptimize(block.right.data());
  }
  report(state, heap_calls);
  if (dist) {
    // Each base-rate sample runs three clippers at four times the rate.
    const double samples = static_cast<double>(blocks) * static_cast<double>(kBlock);
    const double steps =
        static_cast<double>(engine::colour_stage_newton_steps(stage.colour_left) - newton_before);
    state.counters["newton_steps_per_sample"] = steps / samples;
    state.counters["newton_steps_per_solve"] = steps / (samples * 12.0);
  }
}

void BM_DefaultsAllSendsAsleep(benchmark::State& state) {
  run_stage(state, engine::FxSettings{}, false, false, false);
}
BENCHMARK(BM_DefaultsAllSendsAsleep);

void BM_DistortionAlone(benchmark::State& state) {
  run_stage(state, engine::FxSettings{}, true, false, false);
}
BENCHMARK(BM_DistortionAlone);

void BM_SpringAlone(benchmark::State& state) {
  run_stage(state, engine::FxSettings{}, false, true, false);
}
BENCHMARK(BM_SpringAlone);

void BM_DelayAlone(benchmark::State& state) {
  run_stage(state, engine::FxSettings{}, false, false, true);
}
BENCHMARK(BM_DelayAlone);

void BM_MasterFilterMoving(benchmark::State& state) {
  run_stage(state, moving_filter_settings(), false, false, false);
}
BENCHMARK(BM_MasterFilterMoving);

void BM_EverythingActive(benchmark::State& state) {
  run_stage(state, moving_filter_settings(), true, true, true);
}
BENCHMARK(BM_EverythingActive);

// Everything sounds for two seconds, then the mix and the sends fall silent
// and the note is released; after 20 s the sends sleep and the filter, still
// swept by the LFO, runs on silence (denormals would show here).
void BM_TwentySecondsAfterActivity(benchmark::State& state) {
  engine::Norb44Fx stage = engine::norb44_fx_new(kRate, kBlock);
  const engine::FxSettings settings = moving_filter_settings();
  BenchBlock loud(true, true, true, true);
  BenchBlock quiet(false, false, false, false);
  const auto blocks_of = [](double seconds) {
    return static_cast<std::size_t>(seconds * kRate / static_cast<double>(kBlock));
  };
  stage.envelope_stage = engine::FxEnvelopeStage::kAttack;
  for (std::size_t b = 0; b < blocks_of(2.0); ++b) loud.render(stage, settings);
  stage.envelope_stage = engine::FxEnvelopeStage::kRelease;
  for (std::size_t b = 0; b < blocks_of(20.0); ++b) quiet.render(stage, settings);
  std::int64_t heap_calls = 0;
  for (auto _ : state) {
    const std::int64_t before = g_heap_calls.load(std::memory_order_relaxed);
    quiet.render(stage, settings);
    heap_calls += g_heap_calls.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(quiet.left.data());
  }
  report(state, heap_calls);
  const auto asleep = [&](std::int64_t silence) { return static_cast<double>(silence) > kRate ? 1.0 : 0.0; };
  state.counters["dist_asleep"] = asleep(stage.dist_silence);
  state.counters["spring_asleep"] = asleep(stage.spring_silence);
  state.counters["delay_asleep"] = asleep(stage.delay_silence);
}
BENCHMARK(BM_TwentySecondsAfterActivity);

// The settings cache: a block with the settings of the last one makes no
// control writes; beside it, blocks whose settings change every time.
void BM_SettingsUnchanged(benchmark::State& state) {
  run_stage(state, engine::FxSettings{}, false, false, false);
}
BENCHMARK(BM_SettingsUnchanged);

void BM_SettingsChangeEveryBlock(benchmark::State& state) {
  engine::Norb44Fx stage = engine::norb44_fx_new(kRate, kBlock);
  BenchBlock block(true, false, false, false);
  std::array<engine::FxSettings, 2> settings{};
  settings[1].delay_time = 5.5;
  settings[1].dist_drive = 6.0;
  std::int64_t heap_calls = 0;
  std::size_t blocks = 0;
  for (auto _ : state) {
    const std::int64_t before = g_heap_calls.load(std::memory_order_relaxed);
    block.render(stage, settings[blocks++ % 2]);
    heap_calls += g_heap_calls.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(block.left.data());
  }
  report(state, heap_calls);
}
BENCHMARK(BM_SettingsChangeEveryBlock);

// Bytes one stage holds: the record itself and the heap it keeps (the
// tape, the springs' segments, the controls, the scratch).
void BM_StageBytes(benchmark::State& state) {
  const std::int64_t before = g_live_bytes.load(std::memory_order_relaxed);
  const engine::Norb44Fx stage = engine::norb44_fx_new(kRate, kBlock);
  const std::int64_t heap = g_live_bytes.load(std::memory_order_relaxed) - before;
  for (auto _ : state) benchmark::DoNotOptimize(stage.sample_rate);
  state.counters["record_bytes"] = static_cast<double>(sizeof(engine::Norb44Fx));
  state.counters["heap_bytes"] = static_cast<double>(heap);
  state.counters["total_bytes"] = static_cast<double>(heap) + static_cast<double>(sizeof(engine::Norb44Fx));
}
BENCHMARK(BM_StageBytes)->Iterations(1);

}  // namespace
