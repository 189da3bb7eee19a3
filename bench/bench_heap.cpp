/*
 * Every form of new and delete funnels into one plain operator new and one operator delete, so a
 * call is tallied once. The switch is per thread, but the tallies are atomics shared by all
 * threads.
 */
#include "bench/bench_heap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_frees{0};
// Signed, since a block allocated with counting off and freed with it on takes the total below
// zero.
std::atomic<std::int64_t> g_bytes{0};
std::atomic<std::int64_t> g_peak_bytes{0};

}  // namespace

namespace bench {

void heap_counting(bool on) { t_counting = on; }

HeapTally heap_tally() { return {g_allocations.load(), g_frees.load(), g_bytes.load(), g_peak_bytes.load()}; }

void heap_peak_reset() { g_peak_bytes.store(g_bytes.load()); }

}  // namespace bench

void* operator new(std::size_t size) {
  // malloc(0) may return null, which would pass for exhaustion below.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (t_counting) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const auto usable = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t held = g_bytes.fetch_add(usable, std::memory_order_relaxed) + usable;
    std::int64_t peak = g_peak_bytes.load(std::memory_order_relaxed);
    // A failed exchange reloads `peak`, so the loop ends once `held` is stored or no longer
    // exceeds it.
    while (held > peak && !g_peak_bytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
  }
  return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  if (t_counting && p != nullptr) {
    g_frees.fetch_add(1, std::memory_order_relaxed);
    // Reads the same usable size that new added, and must do so before the block is freed.
    g_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
