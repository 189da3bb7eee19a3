#pragma once
// The heap calls a benchmark program makes on one thread while it counts:
// operator new and delete are replaced (bench_heap.cpp, linked into the
// program) with ones over malloc and free that count calls and the bytes
// they hold.

#include <cstdint>

namespace bench {

struct HeapTally {
  std::uint64_t allocations = 0;
  std::uint64_t frees = 0;
  // The usable bytes of the blocks allocated minus those freed.
  std::int64_t bytes = 0;
  // The most `bytes` has been since the last heap_peak_reset.
  std::int64_t peak_bytes = 0;
};

// Counting is per thread and off until switched on.
void heap_counting(bool on);
HeapTally heap_tally();
// Starts the peak afresh from the bytes held now.
void heap_peak_reset();

}  // namespace bench
