// One source of a Pellam layer: SourceVoice::render of an analogue source at
// 48 kHz in 16-sample sub-blocks, three unison members, a note held long
// past its start. Counter: source_sample is the time per base-rate sample of
// the source (engine members, oversampling, both shapes and the final gain).
//
// BM_SourceRender/<shape>/<stereo>/<factor>: shape 1 and shape 2 both of
// kind <shape> (0 none, 7 Fold, 8 Drive, 9 Ring on a sub input, 10 Crush,
// 11 Filter, 12 Remap); stereo 0 keeps the stack in the centre (one channel
// of oversampling and shapes), 1 spreads it; factor 1 or 4.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/src/models/norb44/layer/norb44_layer_engines.h"
#include "engine/src/models/norb44/layer/norb44_layer_source.h"

namespace {

constexpr float kSourceBenchRate = 48000.0f;
constexpr std::size_t kSourceBenchRun = 16;

void BM_SourceRender(benchmark::State& state) {
  const auto kind = static_cast<std::uint8_t>(state.range(0));
  const bool stereo = state.range(1) != 0;
  const auto factor = static_cast<std::uint64_t>(state.range(2));

  engine::SourceParams params;
  params.engine_params = pellam::AnalogueParams{};
  params.level = 0.8f;
  params.unison = 3;
  params.detune = 12.0f;
  params.spread = stereo ? 0.6f : 0.0f;
  params.oversampling = factor;
  for (engine::ShapeParams& shape : params.shapes) {
    shape.kind = kind;
    shape.amount = 0.4f;
    shape.source = 3;  // the sub, for Ring
  }
  std::array<float, engine::kChainSamples> sub{};
  for (std::size_t k = 0; k < sub.size(); ++k) sub[k] = k % 2 == 0 ? 0.5f : -0.5f;
  const engine::CrossView view{.sub = std::span<const float>(sub), .noise = {}, .s1 = {}, .s2 = {}, .s3 = {}};

  engine::SourceVoice voice(0, kSourceBenchRate, nullptr, engine::empty_curve_set(), 0, 0);
  engine::NoteEvent note;
  note.pitch = 57.0f;
  note.velocity = 0.8f;
  voice.note_on(note);
  std::vector<float> left(kSourceBenchRun * 4), right(kSourceBenchRun * 4);
  const pellam::PitchLane pitch{};
  for (int i = 0; i < 3000; ++i) voice.render(params, pitch, view, kSourceBenchRun, left, right);
  for (auto _ : state) {
    benchmark::DoNotOptimize(voice.render(params, pitch, view, kSourceBenchRun, left, right));
    benchmark::ClobberMemory();
  }
  state.counters["source_sample"] =
      benchmark::Counter(static_cast<double>(kSourceBenchRun) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SourceRender)->ArgsProduct({{0, 7, 8, 9, 10, 11, 12}, {0, 1}, {1, 4}});

}  // namespace
