// The resampler over a library's worth of short files: 16 stereo files of
// 0.1 s each converted to 48 kHz, as the decoder streams them (blocks of at
// most 65,536 frames, then the flush), a new Resampler per file.
//
// BM_SixteenFiles/kind:0: every file at 96 kHz (one half-band stage).
// BM_SixteenFiles/kind:1: each file at its own odd high rate (705 to
// 768 kHz, none sharing a factor with 48,000, so 48,000 phases) that no
// conversion has met before: a library of odd-rate files on its first
// import.
// BM_SixteenFiles/kind:2: the same 16 odd rates every run, met before.
// Every file reads the same audio (its first rate / 10 frames), so the
// kinds differ in their conversions alone. The closing note gives each odd
// case over the 96 kHz one, best runs.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-material/resample.h"

namespace {

constexpr std::size_t kFiles = 16;
constexpr std::uint32_t kTargetRate = 48'000;
constexpr std::size_t kBlockFrames = 65'536;

// The highest rate of each file's band; the files' rates lie at or below.
constexpr std::uint32_t kOddRates[kFiles] = {767'999, 763'997, 759'991, 755'989, 751'993, 748'003,
                                             744'001, 740'011, 736'009, 731'999, 728'003, 724'009,
                                             720'007, 716'003, 712'001, 705'037};

// Seconds per run, best of the runs, for the closing note.
std::map<std::string, double> g_best_seconds;

// The first rate at or below `rate` sharing no factor with 48,000, so the
// conversion has the most phases a rate can have.
std::uint32_t coprime_rate(std::uint32_t rate) {
  while (std::gcd(rate, kTargetRate) != 1) --rate;
  return rate;
}

// Stereo at the highest rate, long enough for 0.1 s at any: two tones and
// a little noise near full scale.
std::vector<float> shared_audio() {
  const std::size_t frames = kOddRates[0] / 10;
  std::vector<float> out(frames * 2);
  std::uint32_t noise = 0x2545f491u;
  for (std::size_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / kOddRates[0];
    const double dither = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
    out[2 * i] = static_cast<float>(0.6 * std::sin(2.0 * 3.141592653589793 * 440.0 * t) + 0.05 * dither);
    out[2 * i + 1] = static_cast<float>(0.6 * std::sin(2.0 * 3.141592653589793 * 6000.0 * t) - 0.05 * dither);
  }
  return out;
}

// 0.1 s of `audio` taken as sampled at `rate`.
std::size_t convert_file(std::uint32_t rate, std::span<const float> all, std::vector<float>& out) {
  const std::span<const float> audio = all.first(std::size_t{rate} / 10 * 2);
  pellam::Resampler resampler(rate, kTargetRate, 2);
  out.clear();
  for (std::size_t at = 0; at < audio.size(); at += 2 * kBlockFrames) {
    const std::size_t take = std::min(2 * kBlockFrames, audio.size() - at);
    resampler.process(audio.subspan(at, take), out);
  }
  resampler.flush(out);
  return out.size();
}

// range(0): 0 all at 96 kHz, 1 odd rates new every run, 2 the same odd rates.
void BM_SixteenFiles(benchmark::State& state) {
  const auto kind = state.range(0);
  // Every run's rates and audio are made before the timing; a cold run
  // steps each band down past the rates the runs before it used.
  constexpr std::size_t kRuns = 8;
  std::vector<std::vector<std::uint32_t>> rates(kRuns);
  std::uint32_t lowest[kFiles];
  std::copy(std::begin(kOddRates), std::end(kOddRates), lowest);
  for (std::size_t run = 0; run < kRuns; ++run) {
    for (std::size_t f = 0; f < kFiles; ++f) {
      if (kind == 0) {
        rates[run].push_back(96'000);
      } else if (kind == 2 || run == 0) {
        rates[run].push_back(coprime_rate(kOddRates[f]));
      } else {
        lowest[f] = coprime_rate(lowest[f] - 1);
        rates[run].push_back(lowest[f]);
      }
    }
  }
  const std::vector<float> audio = shared_audio();
  if (kind == 2) {
    std::vector<float> out;
    for (const std::uint32_t rate : rates[0]) convert_file(rate, audio, out);
  }
  std::vector<float> out;
  out.reserve(2 * (kTargetRate / 10 + 16));
  std::size_t run = 0;
  std::size_t frames_in = 0;
  for (auto _ : state) {
    if (run == kRuns) {
      state.SkipWithError("more runs than rates made");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    frames_in = 0;
    for (const std::uint32_t rate : rates[run]) {
      benchmark::DoNotOptimize(convert_file(rate, audio, out));
      frames_in += rate / 10;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto [it, fresh] = g_best_seconds.emplace(std::to_string(kind), seconds);
    if (!fresh) it->second = std::min(it->second, seconds);
    ++run;
  }
  state.counters["input_frames"] = static_cast<double>(frames_in);
}

}  // namespace

BENCHMARK(BM_SixteenFiles)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Iterations(8)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto base = g_best_seconds.find("0");
  if (base == g_best_seconds.end() || base->second <= 0.0) return 0;
  for (const auto& [kind, label] : {std::pair{"1", "odd rates, each new"}, std::pair{"2", "odd rates, met before"}}) {
    const auto it = g_best_seconds.find(kind);
    if (it == g_best_seconds.end()) continue;
    std::printf("16 files of 0.1 s, %s: %.2f ms against %.2f ms at 96 kHz, %.2fx\n", label, it->second * 1e3,
                base->second * 1e3, it->second / base->second);
  }
  return 0;
}
