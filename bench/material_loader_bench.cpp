// The material loader's costs, on 16-bit WAV files the benchmark writes to a
// temporary folder.
//
// BM_LoaderRoundTrip: a LoadFile of a file already in the load table,
// submit to Done, polling without sleeping: the loader's own latency (the
// unchanged-file look-up and the hand-over, no decode).
// BM_ImportZoneSet64 and BM_TableFromMany64: importing 64 one-second files
// as a zone set and as a Table through the loader, each on a fresh load
// table; BM_Decode64 is the sum of their 64 single decodes, to set them
// against.
// BM_RelinkHeaders10k: a relink search over 10,000 files whose names and
// lengths all differ from the target's, so only headers are read.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/load_table.h"
#include "engine/pellam/pellam-material/loader.h"
#include "engine/pellam/pellam-material/locate.h"

namespace {

namespace fs = std::filesystem;
using pellam::JobRequest;
using pellam::JobStatus;

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A mono 16-bit WAV of `frames` frames; `seed` makes its content its own.
void write_wav(const fs::path& path, std::uint32_t frames, std::uint32_t seed, std::uint32_t rate = 48000) {
  std::string bytes = "RIFF";
  put_le(bytes, 36 + frames * 2, 4);
  bytes += "WAVEfmt ";
  put_le(bytes, 16, 4);
  put_le(bytes, 1, 2);
  put_le(bytes, 1, 2);
  put_le(bytes, rate, 4);
  put_le(bytes, rate * 2, 4);
  put_le(bytes, 2, 2);
  put_le(bytes, 16, 2);
  bytes += "data";
  put_le(bytes, frames * 2, 4);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint32_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    put_le(bytes, (state >> 16) & 0x3FFF, 2);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class BenchFolder {
 public:
  explicit BenchFolder(const std::string& name)
      : path_(fs::temp_directory_path() /
              (name + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    fs::create_directories(path_);
  }
  ~BenchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

JobStatus spin_until_ended(const pellam::MaterialLoader& loader, std::uint64_t id) {
  for (;;) {
    JobStatus status = loader.job_status(id);
    if (!status.pending()) return status;
    std::this_thread::yield();
  }
}

void BM_LoaderRoundTrip(benchmark::State& state) {
  BenchFolder folder("loader-bench-round-trip");
  const fs::path file = folder.path() / "one.wav";
  write_wav(file, 48000, 1);
  auto loader = pellam::MaterialLoader::start(std::make_shared<pellam::MaterialLoadTable>());
  spin_until_ended(*loader, loader->submit({JobRequest::LoadFile{file.string()}}));
  for (auto _ : state) {
    const JobStatus status = spin_until_ended(*loader, loader->submit({JobRequest::LoadFile{file.string()}}));
    if (!std::holds_alternative<JobStatus::Done>(status.value)) state.SkipWithError("not loaded");
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_LoaderRoundTrip)->Unit(benchmark::kMicrosecond);

constexpr int kImportFiles = 64;

std::vector<std::string> write_import_files(const fs::path& folder) {
  std::vector<std::string> files;
  for (int i = 0; i < kImportFiles; ++i) {
    const fs::path file = folder / ("C" + std::to_string(i % 8 + 1) + "_" + std::to_string(i) + ".wav");
    write_wav(file, 48000, static_cast<std::uint32_t>(i) + 10);
    files.push_back(file.string());
  }
  return files;
}

void import_through_loader(benchmark::State& state, pellam::ImportAs as) {
  BenchFolder folder("loader-bench-import");
  const std::vector<std::string> files = write_import_files(folder.path());
  for (auto _ : state) {
    auto loader = pellam::MaterialLoader::start(std::make_shared<pellam::MaterialLoadTable>());
    const JobStatus status = spin_until_ended(*loader, loader->submit({JobRequest::ImportFiles{as, files, 0}}));
    if (!std::holds_alternative<JobStatus::Done>(status.value)) {
      const auto* message = std::get_if<JobStatus::Message>(&status.value);
      state.SkipWithError(message != nullptr ? message->text.c_str() : "not built");
    }
  }
}

void BM_ImportZoneSet64(benchmark::State& state) { import_through_loader(state, {pellam::ImportAs::ZoneSet{}}); }
BENCHMARK(BM_ImportZoneSet64)->Unit(benchmark::kMillisecond);

void BM_TableFromMany64(benchmark::State& state) {
  import_through_loader(state, {pellam::ImportAs::TableFromMany{}});
}
BENCHMARK(BM_TableFromMany64)->Unit(benchmark::kMillisecond);

void BM_Decode64(benchmark::State& state) {
  BenchFolder folder("loader-bench-decode");
  const std::vector<std::string> files = write_import_files(folder.path());
  for (auto _ : state) {
    for (const std::string& file : files) {
      pellam::PlainJobContext job;
      auto decoded = pellam::decode_recording(file, pellam::kLoaderLimits, 0, job);
      if (!decoded) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(decoded);
    }
  }
}
BENCHMARK(BM_Decode64)->Unit(benchmark::kMillisecond);

void BM_RelinkHeaders10k(benchmark::State& state) {
  BenchFolder folder("loader-bench-relink");
  constexpr int kFiles = 10'000;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path sub = folder.path() / ("bank" + std::to_string(i / 500));
    if (i % 500 == 0) fs::create_directories(sub);
    write_wav(sub / ("take" + std::to_string(i) + ".wav"), 64, static_cast<std::uint32_t>(i));
  }
  const std::vector<fs::path> folders{folder.path()};
  pellam::RelinkTarget target;
  target.frames = 1'000'000;  // no file has this length
  target.file_name = "missing.wav";
  target.hash.bytes.fill(1);
  for (auto _ : state) {
    pellam::PlainJobContext job;
    const pellam::RelinkResult result = pellam::relink_search(folders, target, pellam::kLoaderLimits, job);
    if (result.found) state.SkipWithError("found a file that should not match");
    benchmark::DoNotOptimize(result);
  }
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_RelinkHeaders10k)->Unit(benchmark::kMillisecond);

}  // namespace
