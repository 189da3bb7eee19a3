// The pattern player at 48 kHz and 120 beats per minute, the host playing.
//
// BM_PatternPlayer: one player driven as the voice drives it, the event
// list emptied before each call, in 256-frame blocks or 16-frame calls (the
// chunk render's sub-blocks, the transport moved on per call). Cases: Arp
// Up over 32 held notes and 4 octaves (a 128-note table) and Arp Chord over
// the same 32 notes with a strum, both at the fastest rate ("1/32T") with
// ratchet 4 on every step; and a 16-step Sequence at "1/16" with pitch,
// octave and ratchet lanes of different lengths. cpu_s_per_audio_s is
// CPU-seconds per audio-second (0.01 is 1 % of one core); events_per_audio_s
// what the player hands the voice.
// BM_PatternPlayerBytes: bytes of one player: the object and the queue's
// record storage reserved when it is built.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pellam/pellam-core/stream_constants.h"
#include "engine/pellam/pellam-play/pattern_player.h"

namespace {

constexpr double kPlayBenchRate = 48000.0;
constexpr double kPlayBenchTempo = 120.0;

enum class PlayBenchCase : int { ArpUp = 0, ArpChord = 1, Sequence = 2 };

const char* play_bench_label(PlayBenchCase c) {
  switch (c) {
    case PlayBenchCase::ArpUp:
      return "arp up, 32 notes x 4 octaves";
    case PlayBenchCase::ArpChord:
      return "arp chord, 32 notes, strum";
    case PlayBenchCase::Sequence:
      return "sequence";
  }
  return "";
}

void BM_PatternPlayer(benchmark::State& state) {
  const auto bench_case = static_cast<PlayBenchCase>(state.range(0));
  const auto call = static_cast<std::uint32_t>(state.range(1));
  state.SetLabel(play_bench_label(bench_case));

  auto player = std::make_unique<pellam::PatternPlayer>(0, pellam::kPatternSeedLayerA);
  pellam::PatternSettings settings;
  settings.on = true;
  pellam::StepPattern pattern;
  std::vector<std::uint8_t> held;
  if (bench_case == PlayBenchCase::Sequence) {
    settings.mode = pellam::PatternMode::Sequence;
    settings.rate = 3;
    settings.swing = 0.58f;
    pattern.lengths = {16, 16, 7, 5, 16, 16, 3, 11};
    for (std::size_t i = 0; i < pellam::kPatternSteps; ++i) {
      pattern.pitch[i] = static_cast<float>(static_cast<int>(i % 7) * 2 - 6);
      pattern.octave[i] = static_cast<std::int8_t>(static_cast<int>(i % 3) - 1);
      pattern.ratchet[i] = static_cast<std::uint8_t>(1 + i % 4);
      pattern.mod[i] = static_cast<float>(i % 9) / 8.0f;
    }
    pattern.gate[5] = pellam::kGateTie;
    pattern.slide[3] = 1;
    held = {48, 55};
  } else {
    settings.rate = 2;  // "1/32T"
    settings.octaves = 4;
    settings.order = static_cast<std::uint8_t>(bench_case == PlayBenchCase::ArpChord ? pellam::ArpOrder::Chord
                                                                                   : pellam::ArpOrder::Up);
    settings.strum = 0.02f;
    pattern.ratchet.fill(4);
    for (std::uint8_t n = 0; n < 32; ++n) held.push_back(static_cast<std::uint8_t>(36 + n));
  }
  pellam::StepPatternSet patterns{};
  patterns.fill(pattern);
  player->load_patterns(patterns);
  player->set_quantiser(pellam::scale_pitch_mask(0, 1, 0));

  pellam::TransportSnapshot transport;
  transport.tempo = kPlayBenchTempo;
  transport.sample_rate = kPlayBenchRate;
  transport.valid = 1;
  transport.playing = 1;
  const double samples_per_beat = 60.0 * kPlayBenchRate / kPlayBenchTempo;

  auto list = std::make_unique<pellam::BlockEventList>();
  std::uint64_t sample = 0;
  std::uint64_t events = 0;
  const auto block = [&] {
    for (std::uint32_t done = 0; done < 256; done += call) {
      transport.position = static_cast<double>(sample) / samples_per_beat;
      list->clear();
      player->apply_settings(settings);
      player->process(sample, call, transport, held, *list);
      events += list->count;
      sample += call;
    }
  };
  // Into steady state: the queue holds a step's worth of note-offs.
  for (int i = 0; i < 200; ++i) block();
  events = 0;
  for (auto _ : state) {
    block();
    benchmark::DoNotOptimize(list->entries.data());
  }
  const double audio_seconds = static_cast<double>(state.iterations()) * 256.0 / kPlayBenchRate;
  state.counters["cpu_s_per_audio_s"] =
      benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["events_per_audio_s"] = static_cast<double>(events) / audio_seconds;
}
BENCHMARK(BM_PatternPlayer)->ArgsProduct({{0, 1, 2}, {256, 16}});

void BM_PatternPlayerBytes(benchmark::State& state) {
  for (auto _ : state) {
    auto player = std::make_unique<pellam::PatternPlayer>(1, pellam::kPatternSeedLayerB);
    benchmark::DoNotOptimize(player.get());
  }
  const auto object = static_cast<double>(sizeof(pellam::PatternPlayer));
  const auto queue = static_cast<double>(pellam::PendingQueue::kCapacity * sizeof(pellam::QueuedEvent));
  state.counters["object_bytes"] = object;
  state.counters["queue_bytes"] = queue;
  state.counters["bytes"] = object + queue;
  state.counters["event_list_bytes"] = static_cast<double>(sizeof(pellam::BlockEventList));
}
BENCHMARK(BM_PatternPlayerBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
