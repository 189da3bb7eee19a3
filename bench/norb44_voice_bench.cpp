// One Norb44 pool voice's block render at 48 kHz in 256-frame blocks.
// Counters: voice_sample is the time per voice per sample (the figure to
// keep near 20 ns); cpu_s_per_audio_s is CPU-seconds per audio-second of
// everything the benchmark renders.
//
// BM_VoiceWave: one voice held on middle C with part A's starting sound and
// oscillator 1 on each wave (0 SAW ... 6 SUPERSAW), its envelopes long
// settled. BM_DefaultMix: the sixteen voices of eight held keys in DUAL at
// the starting sound (part A SUPERSAW, part B SAW), ten seconds from the
// note-ons, so the attack and decay are in the figure; /0 one voice after
// another, /1 two at a time as the plain path renders them. BM_DefaultMixSpan:
// the same sixteen two at a time over 2 s, /0 from the note-ons (the
// envelopes moving throughout), /1 from 5 s on (settled).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/src/controls/norb44_controls.h"
#include "engine/src/models/norb44/voice/norb44_voice.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 256;
constexpr double kPartDetune = 8.0;  // cents, the DUAL default

engine::Norb44PartSettings starting_part(const char* part) {
  static const std::vector<engine::Control> controls = engine::norb44_row_controls(0);
  return engine::read_norb44_part(engine::ReaderDesign{controls}, {}, part);
}

// A voice as the note path starts it.
engine::PoolVoice started(double note, std::uint64_t part, std::uint64_t serial) {
  engine::PoolVoice v;
  v.pitch = note;
  v.key = note;
  v.part = part;
  v.serial = serial;
  v.detune = part == 1 ? kPartDetune : 0.0;
  v.velocity = 100.0 / 127.0;
  v.filter_env.stage = 1;
  v.amp_env.stage = 1;
  v.lfo_random = engine::norb44_note_hash(serial);
  v.lfo_held = static_cast<double>(v.lfo_random) / 4294967295.0 * 2.0 - 1.0;
  v.noise_seed = static_cast<std::uint32_t>(serial * 2042384677u) | 1u;
  v.gate = true;
  return v;
}

void per_voice_sample(benchmark::State& state, double voice_samples) {
  state.counters["voice_sample"] = benchmark::Counter(
      voice_samples * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VoiceWave(benchmark::State& state) {
  engine::Norb44PartSettings p = starting_part("a");
  p.osc1_wave = static_cast<std::size_t>(state.range(0));
  engine::PoolVoice v = started(60.0, 0, 1);
  std::vector<float> left(kBlock), right(kBlock);
  // Past the decay: the envelopes hold still from here.
  for (int i = 0; i < 1000; ++i) engine::norb44_voice_render(v, p, kRate, kBlock, 0.5, 0.5, left, right);
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::norb44_voice_render(v, p, kRate, kBlock, 0.5, 0.5, left, right));
    benchmark::ClobberMemory();
  }
  per_voice_sample(state, kBlock);
  state.counters["cpu_s_per_audio_s"] = benchmark::Counter(
      static_cast<double>(kBlock) / kRate * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VoiceWave)->DenseRange(0, 6);

void default_mix(benchmark::State& state, bool in_pairs, std::size_t skipped_blocks, std::size_t blocks) {
  const engine::Norb44PartSettings parts[] = {starting_part("a"), starting_part("b")};
  constexpr std::size_t kKeys = 8;
  std::vector<engine::PoolVoice> prototype;
  std::uint64_t serial = 0;
  for (std::size_t k = 0; k < kKeys; ++k) {
    const double note = 36.0 + static_cast<double>(41 * k / kKeys);
    for (std::uint64_t part = 0; part < 2; ++part) prototype.push_back(started(note, part, ++serial));
  }
  std::vector<float> left(kBlock), right(kBlock);
  for (std::size_t b = 0; b < skipped_blocks; ++b) {
    for (std::size_t k = 0; k + 1 < prototype.size(); k += 2) {
      engine::norb44_voice_render_pair({prototype[k], parts[prototype[k].part], 0.5, 0.5, left, right},
                                       {prototype[k + 1], parts[prototype[k + 1].part], 0.5, 0.5, left, right},
                                       kRate, kBlock);
    }
  }
  std::vector<engine::PoolVoice> voices = prototype;
  for (auto _ : state) {
    state.PauseTiming();
    voices = prototype;
    state.ResumeTiming();
    for (std::size_t b = 0; b < blocks; ++b) {
      if (in_pairs) {
        for (std::size_t k = 0; k + 1 < voices.size(); k += 2) {
          engine::norb44_voice_render_pair({voices[k], parts[voices[k].part], 0.5, 0.5, left, right},
                                           {voices[k + 1], parts[voices[k + 1].part], 0.5, 0.5, left, right},
                                           kRate, kBlock);
        }
      } else {
        for (engine::PoolVoice& v : voices) {
          engine::norb44_voice_render(v, parts[v.part], kRate, kBlock, 0.5, 0.5, left, right);
        }
      }
      benchmark::ClobberMemory();
    }
  }
  const double frames = static_cast<double>(blocks * kBlock);
  per_voice_sample(state, frames * static_cast<double>(voices.size()));
  state.counters["cpu_s_per_audio_s"] = benchmark::Counter(
      frames / kRate * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DefaultMix(benchmark::State& state) { default_mix(state, state.range(0) != 0, 0, 10 * 48000 / kBlock); }
BENCHMARK(BM_DefaultMix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DefaultMixSpan(benchmark::State& state) {
  default_mix(state, true, state.range(0) == 0 ? 0 : 5 * 48000 / kBlock, 2 * 48000 / kBlock);
}
BENCHMARK(BM_DefaultMixSpan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
