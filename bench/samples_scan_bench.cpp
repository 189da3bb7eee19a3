// The sample library's folder scan and save over a generated tree of 5,000
// files, beside GNU find listing the same tree in the same run. Prints the
// median of 5 warm runs of each, files per second, and the heap the scanned
// library holds per entry. Goals: the scan within twice find's time, at most
// 512 bytes of heap per entry.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_heap.h"
#include "platform/platform.h"
#include "sample-library/library.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using sample_library::Library;

constexpr int kRuns = 5;
constexpr int kTopFolders = 10;
constexpr int kSubFolders = 10;
constexpr int kFilesPerFolder = 50;  // 10 x 10 x 50 = 5,000 files
constexpr double kFindRatioGoal = 2.0;
constexpr double kBytesPerEntryGoal = 512.0;

// Mostly recordings, with the types a real folder holds beside them.
constexpr const char* kTypes[] = {"wav", "wav", "wav", "WAV", "flac", "aiff", "wav", "mp3", "txt", "sfz"};

void make_tree(const fs::path& root) {
  int counter = 0;
  for (int top = 0; top < kTopFolders; ++top) {
    for (int sub = 0; sub < kSubFolders; ++sub) {
      const fs::path folder = root / ("Pack " + std::to_string(top)) / ("Kit " + std::to_string(sub));
      fs::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i, ++counter) {
        const fs::path file = folder / ("Sample " + std::to_string(i) + "." + kTypes[counter % 10]);
        std::ofstream(file, std::ios::binary).close();
        // Sizes from a few KiB to some MiB, none written.
        fs::resize_file(file, 4096 + static_cast<std::uintmax_t>(counter) * 1237 % 8'000'000);
      }
    }
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One run of GNU find over the tree, its output going nowhere.
double time_find(const fs::path& tree) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "find";
  std::string path = tree.string();
  std::string printf_flag = "-printf";
  std::string format = "%s %T@ %P\n";
  char* argv[] = {program.data(), path.data(), printf_flag.data(), format.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1.0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1.0;
}

double time_of(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return seconds_since(start);
}

}  // namespace

int main() {
  const fs::path work = platform::temp_dir() / ("trelk-samples-bench-" + std::to_string(getpid()));
  const fs::path tree = work / "tree";
  const fs::path store = work / "store";
  fs::remove_all(work);
  make_tree(tree);

  // Warm: the folder listings are in the system's cache for both.
  {
    Library warm = Library::open(tree, store);
    warm.scan(nullptr);
    time_find(tree);
  }

  std::vector<double> scan_times;
  std::vector<double> rescan_times;
  std::vector<double> save_times;
  std::vector<double> find_times;
  std::int64_t held_bytes = 0;
  std::uint64_t found = 0;
  for (int run = 0; run < kRuns; ++run) {
    // A fresh index each run: the store is set only for the save, as the
    // files the previous run saved would otherwise be read here.
    Library library = Library::open(tree, std::nullopt);
    const bench::HeapTally before = bench::heap_tally();
    bench::heap_counting(true);
    sample_library::ScanReport report;
    scan_times.push_back(time_of([&] { report = library.scan(nullptr); }));
    bench::heap_counting(false);
    held_bytes = bench::heap_tally().bytes - before.bytes;
    found = report.found;
    rescan_times.push_back(time_of([&] { library.scan(nullptr); }));
    library.store = store;
    save_times.push_back(time_of([&] {
      if (!library.save()) std::fprintf(stderr, "the save failed\n");
    }));
    find_times.push_back(time_find(tree));
  }
  fs::remove_all(work);

  const double scan = median(scan_times);
  const double find = median(find_times);
  const double per_entry = found > 0 ? static_cast<double>(held_bytes) / static_cast<double>(found) : 0.0;
  std::printf("tree: %d files, %llu entries taken\n", kTopFolders * kSubFolders * kFilesPerFolder,
              static_cast<unsigned long long>(found));
  std::printf("scan (fresh index)    %8.2f ms  %10.0f files/s\n", scan * 1e3, static_cast<double>(found) / scan);
  std::printf("scan (unchanged)      %8.2f ms\n", median(rescan_times) * 1e3);
  std::printf("save (both files)     %8.2f ms\n", median(save_times) * 1e3);
  if (find > 0.0) {
    std::printf("find -printf          %8.2f ms  ratio scan/find %.2f (goal at most %.1f)\n", find * 1e3, scan / find,
                kFindRatioGoal);
  } else {
    std::printf("find -printf          not run (no GNU find)\n");
  }
  std::printf("heap held per entry   %8.1f bytes (goal at most %.0f)\n", per_entry, kBytesPerEntryGoal);
  const bool met = (find <= 0.0 || scan <= kFindRatioGoal * find) && per_entry <= kBytesPerEntryGoal;
  std::printf("%s\n", met ? "goals met" : "goals missed");
  return 0;
}
