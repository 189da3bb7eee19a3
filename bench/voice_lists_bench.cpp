// Benchmarks of the voice-list keep-rules: one pass over a list of 16
// voices, as a render makes after every block. "Steady" passes keep every
// voice (the common case while notes sound); "Churn" passes remove half of
// them and include refilling the list from a prototype, which reuses the
// list's storage.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/src/voices/voice_lists.h"

namespace {

constexpr int kVoices = 16;

struct Norb44Envelope {
  std::uint8_t stage = 0;
  double level = 0.0;
};
struct Norb44Voice {
  bool gate = false;
  Norb44Envelope amp_env;
};

std::vector<engine::GenericVoice> generic_voices(bool half_silent) {
  std::vector<engine::GenericVoice> voices(kVoices);
  for (int i = 0; i < kVoices; ++i) {
    voices[i].gate = false;
    voices[i].amp_env.level = half_silent && i % 2 == 1 ? 0.0 : 0.5;
  }
  return voices;
}

std::vector<Norb44Voice> norb44_voices(bool half_silent) {
  std::vector<Norb44Voice> voices(kVoices);
  for (int i = 0; i < kVoices; ++i) {
    voices[i].amp_env = {3, half_silent && i % 2 == 1 ? 0.0 : 0.5};
  }
  return voices;
}

void BM_GenericPruneSteady(benchmark::State& state) {
  std::vector<engine::GenericVoice> voices = generic_voices(false);
  for (auto _ : state) {
    engine::generic_voices_prune(voices);
    benchmark::DoNotOptimize(voices.data());
  }
}
BENCHMARK(BM_GenericPruneSteady);

void BM_GenericPruneChurn(benchmark::State& state) {
  const std::vector<engine::GenericVoice> prototype = generic_voices(true);
  std::vector<engine::GenericVoice> voices = prototype;
  engine::RetiredVoices<engine::GenericVoice> retired(1024);
  std::int64_t passes = 0;
  for (auto _ : state) {
    voices = prototype;
    engine::generic_voices_prune(voices, &retired);
    benchmark::DoNotOptimize(voices.data());
    if (++passes % 64 == 0) retired.drain();
  }
}
BENCHMARK(BM_GenericPruneChurn);

void BM_Norb44PruneSteady(benchmark::State& state) {
  std::vector<Norb44Voice> voices = norb44_voices(false);
  for (auto _ : state) {
    engine::norb44_voices_prune(voices);
    benchmark::DoNotOptimize(voices.data());
  }
}
BENCHMARK(BM_Norb44PruneSteady);

void BM_Norb44PruneChurn(benchmark::State& state) {
  const std::vector<Norb44Voice> prototype = norb44_voices(true);
  std::vector<Norb44Voice> voices = prototype;
  for (auto _ : state) {
    voices = prototype;
    engine::norb44_voices_prune(voices);
    benchmark::DoNotOptimize(voices.data());
  }
}
BENCHMARK(BM_Norb44PruneChurn);

}  // namespace
