// The Pellam layer's sample play engine. BM_SamplePlay: one engine voice at
// 48 kHz in 16-sample calls, reading a two-second 44.1 kHz recording a few
// semitones off its root, per interpolator (quality 0 linear, 1 four-point,
// 2 six-point), mono and stereo, with a forward or ping-pong loop so the
// voice never stops; per_sample is the time of one sample.
// BM_SamplePlayBuild: building one engine (its prepared sample allocates)
// for a recording or a zone set of 64 zones, with engine_bytes what the
// engine holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/sample_engine.h"

namespace {

constexpr std::size_t kCall = 16;

pellam::MaterialRef bench_recording(std::uint8_t channels) {
  pellam::Recording recording;
  recording.rate = 44100.0f;
  recording.channels = channels;
  recording.samples.resize(std::size_t{88200} * channels);
  for (std::size_t i = 0; i < recording.samples.size(); ++i) {
    recording.samples[i] = 0.5f * pellam::sin_turns_f32(static_cast<float>(i % 4410) / 441.0f);
  }
  recording.loop_on = true;
  recording.loop_start = 22050;
  recording.loop_end = 66150;
  auto material = std::make_shared<pellam::Material>();
  material->payload = std::move(recording);
  material->name = "bench A3";
  return material;
}

pellam::MaterialRef bench_zone_set(const pellam::MaterialRef& recording) {
  pellam::ZoneSet set;
  set.recordings.push_back(recording);
  for (std::uint8_t k = 0; k < 64; ++k) {
    set.zones.push_back(pellam::Zone{.root = static_cast<float>(k * 2), .end = 88200,
                                     .lokey = static_cast<std::uint8_t>(k * 2),
                                     .hikey = static_cast<std::uint8_t>(k * 2 + 1)});
  }
  auto material = std::make_shared<pellam::Material>();
  material->payload = std::move(set);
  return material;
}

void BM_SamplePlay(benchmark::State& state) {
  const auto quality = static_cast<std::uint8_t>(state.range(0));
  const auto channels = static_cast<std::uint8_t>(state.range(1));
  const auto loop = static_cast<std::uint8_t>(state.range(2));
  pellam::SamplePlayEngine engine(48000.0f, 1, bench_recording(channels), 0, 0);
  engine.note_on(0, pellam::SourceNote{.pitch = 62.3f, .velocity = 0.8f});
  const pellam::SourceParams params{pellam::SampleExtras{.pos = 0.3f, .loop = loop, .quality = quality}};
  const pellam::PitchLane lane{.start = -6.7f, .end = -6.7f};
  std::array<float, kCall> out{};
  for (auto _ : state) {
    engine.render(0, params, lane, std::nullopt, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCall));
  state.counters["per_sample"] =
      benchmark::Counter(static_cast<double>(kCall), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_SamplePlay)
    ->ArgNames({"quality", "channels", "loop"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}, {1}})
    ->Args({1, 1, 2});

void BM_SamplePlayBuild(benchmark::State& state) {
  const bool zones = state.range(0) != 0;
  const pellam::MaterialRef recording = bench_recording(1);
  const pellam::MaterialRef material = zones ? bench_zone_set(recording) : recording;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto engine = std::make_unique<pellam::SamplePlayEngine>(48000.0f, 1, material, 0, 0);
    benchmark::DoNotOptimize(engine.get());
    bytes = sizeof(pellam::SamplePlayEngine) +
            engine->sample().recordings.capacity() * sizeof(pellam::MaterialRef) +
            engine->sample().zones.capacity() * sizeof(pellam::PreparedZone);
  }
  state.counters["engine_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SamplePlayBuild)->ArgName("zones")->Arg(0)->Arg(1);

}  // namespace
