#pragma once
// The one flag the benchmarks that sit beside the reference synthesizer
// take: `--reference X`, the reference's CPU-seconds per audio-second from
// the same run. Everything else goes on to Google Benchmark.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace bench {

// How often a series repeats within one call: `fallback`, or
// TRELK_BENCH_REPETITIONS when set to a positive count (scripts/bench sets 1
// when it pairs each run of ours with one of the reference itself).
inline int bench_repetitions(int fallback) {
  const char* text = std::getenv("TRELK_BENCH_REPETITIONS");
  if (text == nullptr) return fallback;
  const int count = std::atoi(text);
  return count > 0 ? count : fallback;
}

// Reads `--reference X` (X > 0) out of the arguments and initialises Google
// Benchmark with the rest. False, after printing `usage`, on a bad figure or
// a flag the benchmark library does not know.
inline bool init_with_reference(int argc, char** argv, const char* usage, std::optional<double>& reference) {
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--reference" && i + 1 < argc) {
      const std::string_view text = argv[++i];
      double value = 0.0;
      const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (err != std::errc() || end != text.data() + text.size() || !(value > 0.0)) {
        std::fprintf(stderr, "%s\n", usage);
        return false;
      }
      reference = value;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&count, rest.data());
  return !benchmark::ReportUnrecognizedArguments(count, rest.data());
}

}  // namespace bench
