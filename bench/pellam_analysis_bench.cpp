// The analysis of one material's audio, as the loader runs it off the audio
// thread: sound_vector on 48 kHz clips of 10 s, 60 s and 600 s (the longest
// file a material may hold), mono and stereo.
//
// BM_SoundVector: the whole call. cpu_s_per_audio_min is CPU seconds per
// minute of audio; peak_bytes_per_audio_min the most heap the call held at
// once beyond what was live before it; result_bytes_per_audio_min the heap
// the returned analysis keeps (its frames grow with the recording).
// BM_Frames, BM_Refine, BM_Pitch, BM_Terms: the stages, timed on the same
// clip the same way: the spectral frames with partial tracking, the
// refinement of the tracked partials, the pitch track with its summary,
// and the vector terms of the first 30 s.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_heap.h"
#include "engine/pellam/pellam-analysis/partial_tracker.h"
#include "engine/pellam/pellam-analysis/pitch.h"
#include "engine/pellam/pellam-analysis/sound_vector.h"
#include "engine/pellam/pellam-analysis/spectral_analyser.h"
#include "engine/pellam/pellam-analysis/vector_terms.h"
#include "engine/pellam/pellam-core/splitmix64.h"

namespace {

constexpr double kRate = 48000.0;

// A played part: a two-voice saw line changing note every half second, a
// slow swell, and a little noise; the right channel is detuned, so stereo
// frames differ from mono ones.
std::vector<float> played_clip(std::size_t seconds, std::size_t channels) {
  constexpr double kNotes[] = {110.0, 146.83, 164.81, 196.0, 220.0, 261.63, 130.81, 174.61};
  const std::size_t length = seconds * static_cast<std::size_t>(kRate);
  std::vector<float> out(length * channels);
  std::uint64_t noise = 0x0a11a1b5e5ull;
  std::vector<double> phase(2 * channels, 0.0);
  for (std::size_t t = 0; t < length; ++t) {
    const double note = kNotes[(t / 24000) % 8];
    const double swell = 0.6 + 0.4 * static_cast<double>((t / 480) % 200) / 200.0;
    for (std::size_t c = 0; c < channels; ++c) {
      const double detune = c == 0 ? 1.0 : 1.003;
      double& low = phase[2 * c];
      double& high = phase[2 * c + 1];
      low += note * detune / kRate;
      high += 1.5 * note * detune / kRate;
      low -= static_cast<double>(low >= 1.0);
      high -= static_cast<double>(high >= 1.0);
      const double saws = (2.0 * low - 1.0) * 0.3 + (2.0 * high - 1.0) * 0.2;
      out[t * channels + c] = static_cast<float>(swell * saws + 0.02 * pellam::draw_bipolar(noise));
    }
  }
  return out;
}

double audio_minutes(const benchmark::State& state) { return static_cast<double>(state.range(0)) / 60.0; }

void set_per_audio_minute(benchmark::State& state) {
  state.counters["cpu_s_per_audio_min"] = benchmark::Counter(
      audio_minutes(state), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

pellam::AudioClip clip_of(const std::vector<float>& samples, const benchmark::State& state) {
  return pellam::AudioClip{samples, static_cast<float>(kRate), static_cast<std::uint8_t>(state.range(1))};
}

void BM_SoundVector(benchmark::State& state) {
  const std::vector<float> samples =
      played_clip(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const pellam::AudioClip clip = clip_of(samples, state);
  std::int64_t peak = 0;
  std::int64_t kept = 0;
  for (auto _ : state) {
    bench::heap_counting(true);
    bench::heap_peak_reset();
    const bench::HeapTally before = bench::heap_tally();
    std::optional<pellam::SoundAnalysis> analysis;
    if (auto result = pellam::sound_vector(clip)) analysis = std::move(*result);
    const bench::HeapTally after = bench::heap_tally();
    bench::heap_counting(false);
    if (!analysis) {
      state.SkipWithError("the analysis failed");
      return;
    }
    benchmark::DoNotOptimize(analysis->vector.data());
    peak = after.peak_bytes - before.bytes;
    kept = after.bytes - before.bytes;
    // Freeing the result is the caller's business, not the analysis's.
    state.PauseTiming();
    bench::heap_counting(true);
    analysis.reset();
    bench::heap_counting(false);
    state.ResumeTiming();
  }
  set_per_audio_minute(state);
  state.counters["peak_bytes_per_audio_min"] = static_cast<double>(peak) / audio_minutes(state);
  state.counters["result_bytes_per_audio_min"] = static_cast<double>(kept) / audio_minutes(state);
}

// What the stages read: the clip, its mid signal and the first 30 s of
// each channel, all made outside the timing.
struct StageInput {
  std::vector<float> samples;
  pellam::InterleavedAudio audio;
  std::size_t frames = 0;
  std::vector<double> mid;
  std::vector<float> left;
  std::vector<float> right;
};

StageInput stage_input(const benchmark::State& state) {
  StageInput in;
  const auto channels = static_cast<std::size_t>(state.range(1));
  in.samples = played_clip(static_cast<std::size_t>(state.range(0)), channels);
  in.audio = pellam::InterleavedAudio{in.samples, channels};
  in.frames = in.audio.frames();
  in.mid = pellam::mid_signal(in.audio, 0, in.frames);
  const std::size_t first_30s = std::min(in.frames, static_cast<std::size_t>(30.0 * kRate));
  in.left = pellam::channel_samples(in.audio, 0, 0, first_30s);
  if (channels >= 2) in.right = pellam::channel_samples(in.audio, 1, 0, first_30s);
  return in;
}

struct Tracked {
  std::vector<pellam::SpectrumFrame> frames;
  std::vector<pellam::Partial> partials;
  std::int64_t centre = -1;  // none when no frame was analysed
};

Tracked frames_with_tracking(const StageInput& in) {
  Tracked out;
  const std::size_t count = (in.frames + pellam::kAnalysisHop - 1) / pellam::kAnalysisHop;
  pellam::SpectralAnalyser analyser;
  pellam::SpectralFrame frame;
  pellam::PartialTracker tracker(kRate, in.frames);
  out.frames.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    analyser.frame_interleaved(in.audio, static_cast<std::int64_t>(i), frame);
    for (std::size_t bin = 0; bin < pellam::kSpectrumBins; ++bin) out.frames[i][bin] = static_cast<float>(frame.mag[bin]);
    tracker.step(i, frame);
  }
  out.partials = tracker.finish(pellam::kMaxPartials);
  if (tracker.loudest_energy() >= 0.0) {
    out.centre = static_cast<std::int64_t>(pellam::kAnalysisHop * tracker.loudest_frame());
  }
  return out;
}

void BM_Frames(benchmark::State& state) {
  const StageInput in = stage_input(state);
  for (auto _ : state) {
    Tracked tracked = frames_with_tracking(in);
    benchmark::DoNotOptimize(tracked.partials.data());
    state.PauseTiming();
    tracked = Tracked{};
    state.ResumeTiming();
  }
  set_per_audio_minute(state);
}

void BM_Refine(benchmark::State& state) {
  const StageInput in = stage_input(state);
  const Tracked tracked = frames_with_tracking(in);
  if (tracked.centre < 0) {
    state.SkipWithError("no frame was analysed");
    return;
  }
  std::vector<pellam::Partial> partials;
  for (auto _ : state) {
    partials = tracked.partials;
    pellam::refine_partials(partials, in.mid, kRate, tracked.centre);
    benchmark::DoNotOptimize(partials.data());
  }
  set_per_audio_minute(state);
  state.counters["partials"] = static_cast<double>(tracked.partials.size());
}

void BM_Pitch(benchmark::State& state) {
  const StageInput in = stage_input(state);
  for (auto _ : state) {
    const std::vector<pellam::PitchWindow> windows = pellam::pitch_track(in.mid, kRate, 5, 16384);
    auto summary = pellam::pitch_summary(windows, 0.8);
    benchmark::DoNotOptimize(summary);
  }
  set_per_audio_minute(state);
}

void BM_Terms(benchmark::State& state) {
  const StageInput in = stage_input(state);
  for (auto _ : state) {
    pellam::RawVector raw = pellam::vector_terms(in.left, in.right, static_cast<float>(kRate));
    benchmark::DoNotOptimize(raw.data());
  }
  set_per_audio_minute(state);
}

// Ten minutes take seconds a call: one call is the figure.
template <class Function>
void register_lengths(const char* name, Function function) {
  benchmark::RegisterBenchmark(name, function)
      ->ArgNames({"seconds", "channels"})
      ->ArgsProduct({{10, 60}, {1, 2}})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(name, function)
      ->ArgNames({"seconds", "channels"})
      ->ArgsProduct({{600}, {1, 2}})
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  register_lengths("BM_SoundVector", BM_SoundVector);
  register_lengths("BM_Frames", BM_Frames);
  register_lengths("BM_Refine", BM_Refine);
  register_lengths("BM_Pitch", BM_Pitch);
  register_lengths("BM_Terms", BM_Terms);
  return true;
}();

}  // namespace
