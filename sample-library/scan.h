#pragma once
// The records of a folder scan, which brings a library's index up to date
// with its folder from the folder listing alone (no file is opened).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sample_library {

inline constexpr std::uint64_t kMaxScanFiles = 200'000;
// A larger recording of a taken type is noted as unsupported.
inline constexpr std::uint64_t kMaxSampleBytes = 536'870'912;

enum class ScanPhase { Walking, Reading };

struct ScanProgress {
  std::string current;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t filesDone = 0;
  std::uint64_t toRead = 0;
  std::uint64_t done = 0;
  ScanPhase phase = ScanPhase::Walking;

  bool operator==(const ScanProgress&) const = default;
};

struct ScanReport {
  std::vector<std::string> unsupported;
  std::uint64_t found = 0;
  std::uint64_t added = 0;
  std::uint64_t changed = 0;
  std::uint64_t removed = 0;
  bool truncated = false;

  bool operator==(const ScanReport&) const = default;
};

// Called on the scanning thread, during the scan; it must not reach the
// library being scanned.
using ScanCallback = std::function<void(const ScanProgress&)>;

}  // namespace sample_library
