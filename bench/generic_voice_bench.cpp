// The generic voice at 48 kHz in 256-frame blocks, through the engine's
// block render: a design with the oscillator, filter, envelope, amplifier
// and LFO, its keys held past the attack. Counters: cpu_s_per_audio_s is
// CPU-seconds per audio-second of the whole render; pool_bytes is the
// memory of the voice pool the design sets up (each pooled voice with what
// it owns).
//
// BM_GenericVoices/1 and /16: one and sixteen held keys. BM_VoicePoolMemory:
// the pool alone, /0 for the plain design, /1 for a Pin design, whose
// voices carry their reverb lines.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/voices/voices.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 256;

engine::EngineDesign bench_design(bool pin) {
  engine::EngineDesign design;
  const auto on = [&](std::string_view name) {
    engine::DesignFeature feature;
    feature.component = 0;
    feature.name = std::string(name);
    design.features.push_back(feature);
  };
  for (const std::string_view name : {"oscillator", "filter", "envelope", "amplifier", "lfo"}) on(name);
  if (pin) on("pin");
  struct Row {
    std::string_view name;
    double max;
    double value;
  };
  for (const Row& row : {Row{"voices", 16, 16}, Row{"attack", 1, 0.005}, Row{"decay", 1, 0.2},
                         Row{"sustain", 1, 0.7}, Row{"release", 1, 0.3}, Row{"cutoff", 1, 0.5},
                         Row{"resonance", 1, 0.4}, Row{"volume", 1, 0.8}, Row{"env_mod", 1, 0.3},
                         Row{"lfo_rate", 20, 5}, Row{"lfo_depth", 1, 0.3}}) {
    design.controls.push_back(
        engine::Control::make("bench", row.name, row.name, 0.0, row.max, row.value, "", ""));
  }
  design.build_features = 0x140;
  return design;
}

// The design plays no model with a state of its own, so a voice holds
// only its record.
std::size_t owned_bytes(const engine::GenericVoice& voice) { return sizeof(voice); }

std::size_t pool_bytes(const engine::Engine& engine) {
  std::size_t bytes = 0;
  for (const engine::GenericVoice& voice : engine.core().voice_pool) bytes += owned_bytes(voice);
  return bytes;
}

void BM_GenericVoices(benchmark::State& state) {
  engine::Engine engine(bench_design(false));
  engine.prepare(kRate);
  const auto keys = static_cast<int>(state.range(0));
  for (int k = 0; k < keys; ++k) (void)engine.note_on(48.0 + k, kRate, false);
  std::vector<float> left(kBlock), right(kBlock);
  for (int i = 0; i < 200; ++i) engine.render(left, right);  // past the attack
  for (auto _ : state) {
    engine.render(left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  state.counters["cpu_s_per_audio_s"] = benchmark::Counter(
      static_cast<double>(kBlock) / kRate * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["voices"] = static_cast<double>(engine.active_voices());
}
BENCHMARK(BM_GenericVoices)->Arg(1)->Arg(16);

void BM_VoicePoolMemory(benchmark::State& state) {
  const bool pin = state.range(0) != 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    engine::Engine engine(bench_design(pin));
    engine.prepare(kRate);
    bytes = pool_bytes(engine);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["pool_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_VoicePoolMemory)->Arg(0)->Arg(1)->Iterations(3);

}  // namespace
