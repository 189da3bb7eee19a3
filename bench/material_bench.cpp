// The material builders off the audio thread: how fast files are read and
// decoded, hashed and resampled, and how much memory a decode holds.
//
// BM_FlacDecode/bits: our FLAC reader on a 5-minute stereo 44.1 kHz file
// made with `flac -8` from fixed PCM, delivering f32; MB/s counts the PCM
// bytes the file holds (what `flac -d` writes). The `flac -d -c` command on
// the same file is timed beside it, and the closing note gives the ratio.
// BM_WavRead: a 16-bit stereo WAV of the same length, read to f32.
// BM_SampleHasher / BM_OpenSslSha256: SHA-256 over 64 MiB of samples.
// BM_Resample/rate: frames per second into 48 kHz stereo, half-band
// (96,000 Hz) and polyphase with taps from curves across the phase
// (96,001 Hz).
// BM_DecodeRecordingPeak/container: decode_recording of a 10-minute stereo
// 48 kHz file; peak_bytes is the most heap held at once during the call,
// output_bytes the Recording's samples.
// BM_OpenShortFile/rate/warm: decode_recording of a 4-frame file at an odd
// high rate beside 96 kHz, with no converter table at hand (0) and with one
// (1): what a crafted rate costs over an ordinary one.
//
// The files are made at start in a temporary folder; without the `flac`
// command the FLAC figures are skipped with a message.

#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_heap.h"
#include "engine/pellam/pellam-material/audio_file.h"
#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-material/material_records.h"
#include "engine/pellam/pellam-material/resample.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kCdRate = 44'100;
constexpr std::size_t kShortSeconds = 300;
constexpr std::size_t kLongSeconds = 600;

// Seconds per run, best of the runs, for the closing note.
std::map<std::string, double> g_best_seconds;
// The temporary folder, once made.
fs::path g_folder;

void note_seconds(const std::string& name, double seconds) {
  auto [it, fresh] = g_best_seconds.emplace(name, seconds);
  if (!fresh) it->second = std::min(it->second, seconds);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Music-like PCM: three slowly gliding tones, a beat and a little noise, the
// right channel a touch apart, so the encoder works as it would on a song.
std::vector<std::int32_t> made_pcm(std::size_t frames, std::uint32_t rate, int bits) {
  std::vector<std::int32_t> out(frames * 2);
  const double full = std::ldexp(1.0, bits - 1) - 1.0;
  std::uint64_t noise = 0x5eed5eed12345678ull;
  double phase[6] = {};
  for (std::size_t t = 0; t < frames; ++t) {
    const double seconds = static_cast<double>(t) / rate;
    const double glide = 1.0 + 0.05 * std::sin(0.3 * seconds);
    const double beat = (t % (rate / 2)) < rate / 40 ? 0.3 : 0.0;
    for (std::size_t c = 0; c < 2; ++c) {
      const double detune = c == 0 ? 1.0 : 1.002;
      double value = beat;
      const double tones[3] = {110.0, 277.2, 659.3};
      for (std::size_t k = 0; k < 3; ++k) {
        double& p = phase[c * 3 + k];
        p += tones[k] * glide * detune / rate;
        p -= std::floor(p);
        value += 0.18 * std::sin(6.283185307179586 * p);
      }
      noise = noise * 6364136223846793005ull + 1442695040888963407ull;
      value += 0.01 * (static_cast<double>(noise >> 11) / 9007199254740992.0 - 0.5);
      out[t * 2 + c] = static_cast<std::int32_t>(std::lround(value * full));
    }
  }
  return out;
}

void put_le(std::vector<char>& bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// 24-bit data goes in the extensible format, which the flac command
// expects for anything above 16 bits.
void write_wav(const fs::path& path, const std::vector<std::int32_t>& pcm, std::uint32_t rate, int bits) {
  const std::uint32_t block = 2 * static_cast<std::uint32_t>(bits / 8);
  const auto data_bytes = static_cast<std::uint32_t>(pcm.size() / 2 * block);
  const bool extensible = bits > 16;
  const std::uint32_t fmt_bytes = extensible ? 40 : 16;
  std::vector<char> bytes;
  bytes.reserve(64 + data_bytes);
  bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
  put_le(bytes, 4 + (8 + fmt_bytes) + 8 + data_bytes, 4);
  bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(bytes, fmt_bytes, 4);
  put_le(bytes, extensible ? 0xFFFE : 1, 2);
  put_le(bytes, 2, 2);
  put_le(bytes, rate, 4);
  put_le(bytes, static_cast<std::uint64_t>(rate) * block, 4);
  put_le(bytes, block, 2);
  put_le(bytes, static_cast<std::uint64_t>(bits), 2);
  if (extensible) {
    put_le(bytes, 22, 2);
    put_le(bytes, static_cast<std::uint64_t>(bits), 2);
    put_le(bytes, 3, 4);  // front left and right
    // KSDATAFORMAT_SUBTYPE_PCM
    for (const int b :
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
      bytes.push_back(static_cast<char>(b));
    }
  }
  bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
  put_le(bytes, data_bytes, 4);
  for (const std::int32_t sample : pcm) put_le(bytes, static_cast<std::uint32_t>(sample), bits / 8);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool have_flac() { return std::system("command -v flac >/dev/null 2>&1") == 0; }

struct Files {
  fs::path folder;
  bool flac = false;
  fs::path wav16;
  fs::path flac16;
  fs::path flac24;
  fs::path long_wav;
  fs::path long_flac;
};

// The files every benchmark reads, made once.
const Files& files() {
  static const Files made = [] {
    Files f;
    std::string pattern = (fs::temp_directory_path() / "material_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "material_bench: no temporary folder\n");
      std::exit(1);
    }
    f.folder = pattern;
    g_folder = f.folder;
    f.flac = have_flac();
    const std::size_t frames = kShortSeconds * kCdRate;
    f.wav16 = f.folder / "five_minutes_16.wav";
    write_wav(f.wav16, made_pcm(frames, kCdRate, 16), kCdRate, 16);
    const fs::path wav24 = f.folder / "five_minutes_24.wav";
    write_wav(wav24, made_pcm(frames, kCdRate, 24), kCdRate, 24);
    f.long_wav = f.folder / "ten_minutes.wav";
    write_wav(f.long_wav, made_pcm(kLongSeconds * 48'000, 48'000, 16), 48'000, 16);
    if (f.flac) {
      f.flac16 = f.folder / "five_minutes_16.flac";
      f.flac24 = f.folder / "five_minutes_24.flac";
      f.long_flac = f.folder / "ten_minutes.flac";
      const auto encode = [](const fs::path& from, const fs::path& to, const char* level) {
        const std::string command =
            std::string("flac -s -f ") + level + " -o '" + to.string() + "' '" + from.string() + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "material_bench: %s failed\n", command.c_str());
      };
      encode(f.wav16, f.flac16, "-8");
      encode(wav24, f.flac24, "-8");
      encode(f.long_wav, f.long_flac, "-5");
    } else {
      std::fprintf(stderr, "material_bench: the flac command is missing; the FLAC figures are skipped\n");
    }
    fs::remove(wav24);
    return f;
  }();
  return made;
}

struct ReadResult {
  std::uint64_t frames = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::string error;
};

// The whole file through the reader, a decode block at a time.
ReadResult read_whole(const fs::path& path, std::vector<float>& block) {
  ReadResult result;
  auto reader = pellam::open_audio_file(path.string());
  if (!reader) {
    result.error = reader.error();
    return result;
  }
  result.channels = (*reader)->header().channels;
  result.bits = (*reader)->header().bits;
  for (;;) {
    block.clear();
    auto read = (*reader)->read_frames(block, 65'536);
    if (!read) {
      result.error = read.error();
      return result;
    }
    if (*read == 0) break;
    result.frames += *read;
    benchmark::DoNotOptimize(block.data());
  }
  return result;
}

void run_reader(benchmark::State& state, const fs::path& path, const std::string& name) {
  std::vector<float> block;
  block.reserve(65'536 * 2);
  ReadResult result;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    result = read_whole(path, block);
    note_seconds(name, seconds_since(start));
    if (!result.error.empty()) {
      state.SkipWithError(result.error.c_str());
      return;
    }
  }
  const auto pcm_bytes = static_cast<std::int64_t>(result.frames * result.channels * ((result.bits + 7) / 8));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * pcm_bytes);
}

void BM_FlacDecode(benchmark::State& state) {
  const Files& f = files();
  if (!f.flac) {
    state.SkipWithError("the flac command is missing");
    return;
  }
  const int bits = static_cast<int>(state.range(0));
  const fs::path& path = bits == 16 ? f.flac16 : f.flac24;
  run_reader(state, path, "ours_" + std::to_string(bits));
  // The reference decoder on the same file, outside our timing.
  const std::string command = "flac -s -d -c '" + path.string() + "' > /dev/null";
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("flac -d failed");
      return;
    }
    note_seconds("flac_" + std::to_string(bits), seconds_since(start));
  }
  state.counters["flac_cli_s"] = g_best_seconds["flac_" + std::to_string(bits)];
  state.counters["ours_s"] = g_best_seconds["ours_" + std::to_string(bits)];
}

void BM_WavRead(benchmark::State& state) { run_reader(state, files().wav16, "wav_16"); }

std::vector<float> hash_input() {
  std::vector<float> samples(std::size_t{16} << 20);
  std::uint32_t x = 1;
  for (float& s : samples) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<float>(static_cast<std::int32_t>(x)) * 4.656613e-10f;
  }
  return samples;
}

void BM_SampleHasher(benchmark::State& state) {
  const std::vector<float> samples = hash_input();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pellam::SampleHasher hasher;
    for (std::size_t at = 0; at < samples.size(); at += 131'072) {
      hasher.update(std::span<const float>(samples).subspan(at, std::min<std::size_t>(131'072, samples.size() - at)));
    }
    pellam::MaterialHash hash = hasher.finish();
    benchmark::DoNotOptimize(hash.bytes.data());
    note_seconds("sha_ours", seconds_since(start));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * sizeof(float)));
}

void BM_OpenSslSha256(benchmark::State& state) {
  const std::vector<float> samples = hash_input();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
    const std::size_t total = samples.size() * sizeof(float);
    for (std::size_t at = 0; at < total; at += 524'288) {
      EVP_DigestUpdate(context, bytes + at, std::min<std::size_t>(524'288, total - at));
    }
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    benchmark::DoNotOptimize(digest);
    note_seconds("sha_openssl", seconds_since(start));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * sizeof(float)));
}

void BM_Resample(benchmark::State& state) {
  const auto from = static_cast<std::uint32_t>(state.range(0));
  constexpr std::size_t kFrames = 65'536;
  std::vector<float> input(kFrames * 2);
  for (std::size_t i = 0; i < kFrames; ++i) {
    input[2 * i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    input[2 * i + 1] = static_cast<float>(std::sin(0.013 * static_cast<double>(i)));
  }
  pellam::Resampler resampler(from, pellam::decoded_rate(from), 2);
  std::vector<float> out;
  out.reserve(kFrames * 2 + 1024);
  for (auto _ : state) {
    out.clear();
    resampler.process(input, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeRecordingPeak(benchmark::State& state) {
  const Files& f = files();
  const bool flac = state.range(0) == 1;
  if (flac && !f.flac) {
    state.SkipWithError("the flac command is missing");
    return;
  }
  const fs::path& path = flac ? f.long_flac : f.long_wav;
  std::int64_t peak = 0;
  std::int64_t output = 0;
  for (auto _ : state) {
    pellam::PlainJobContext job;
    bench::heap_counting(true);
    bench::heap_peak_reset();
    const bench::HeapTally before = bench::heap_tally();
    auto material = pellam::decode_recording(path.string(), pellam::kLoaderLimits, 0, job);
    const bench::HeapTally after = bench::heap_tally();
    bench::heap_counting(false);
    if (!material) {
      const std::string text = material.error().to_text();
      state.SkipWithError(text.c_str());
      return;
    }
    peak = after.peak_bytes - before.bytes;
    output = static_cast<std::int64_t>(material->recording()->samples.size() * sizeof(float));
    state.PauseTiming();
    bench::heap_counting(true);
    { const pellam::Material gone = std::move(*material); }
    bench::heap_counting(false);
    state.ResumeTiming();
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["output_bytes"] = static_cast<double>(output);
  state.counters["peak_over_output"] = static_cast<double>(peak - output);
}

// decode_recording of a 4-frame 16-bit stereo WAV at `rate`. Cold: every
// run a file at a rate not met before (an odd rate less twice the run's
// number), so no converter table is at hand; a multiple of 48 kHz goes
// through half-band stages, which need none. Warm: the same file each run.
void BM_OpenShortFile(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const bool warm = state.range(1) == 1;
  std::string pattern = (fs::temp_directory_path() / "material_bench_short.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path folder = pattern;
  const std::vector<std::int32_t> pcm = {100, -100, 2000, -2000, 30000, -30000, 5, -5};
  std::uint32_t run = 0;
  const fs::path same = folder / "same.wav";
  write_wav(same, pcm, rate, 16);
  if (warm) {
    pellam::PlainJobContext job;
    benchmark::DoNotOptimize(pellam::decode_recording(same.string(), pellam::kLoaderLimits, 0, job));
  }
  for (auto _ : state) {
    fs::path path = same;
    if (!warm) {
      state.PauseTiming();
      path = folder / ("run" + std::to_string(run) + ".wav");
      write_wav(path, pcm, rate % 48'000 == 0 ? rate : rate - 2 * run, 16);
      ++run;
      state.ResumeTiming();
    }
    pellam::PlainJobContext job;
    auto material = pellam::decode_recording(path.string(), pellam::kLoaderLimits, 0, job);
    if (!material) {
      state.SkipWithError(material.error().to_text().c_str());
      break;
    }
    benchmark::DoNotOptimize(material->recording()->samples.data());
  }
  fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_FlacDecode)->Arg(16)->Arg(24)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavRead)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleHasher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample)->Arg(96'000)->Arg(96'001)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeRecordingPeak)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenShortFile)
    ->Args({96'000, 0})
    ->Args({767'999, 0})
    ->Args({96'000, 1})
    ->Args({767'999, 1})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The closing note: each of ours beside its reference, best runs.
  const auto ratio = [](const char* ours, const char* reference, const char* what) {
    const auto a = g_best_seconds.find(ours);
    const auto b = g_best_seconds.find(reference);
    if (a == g_best_seconds.end() || b == g_best_seconds.end() || b->second <= 0.0) return;
    std::printf("%s: ours %.3f s, reference %.3f s, ours takes %.2fx as long\n", what, a->second, b->second,
                a->second / b->second);
  };
  ratio("ours_16", "flac_16", "FLAC 16-bit stereo 5 min vs flac -d -c");
  ratio("ours_24", "flac_24", "FLAC 24-bit stereo 5 min vs flac -d -c");
  ratio("sha_ours", "sha_openssl", "SHA-256 of 64 MiB vs OpenSSL");
  if (!g_folder.empty()) fs::remove_all(g_folder);
  return 0;
}
