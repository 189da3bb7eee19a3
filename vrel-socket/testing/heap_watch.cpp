#include "vrel-socket/testing/heap_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size and the watch that counted it in front of it,
// so that a block freed on another thread, or after its watch ended, is
// settled rightly.
struct alignas(std::max_align_t) BlockHead {
  std::size_t size;
  std::uint64_t watch;  // 0: not counted
};

std::atomic<std::uint64_t> g_watch{0};  // the live watch's number, 0 when none
std::atomic<std::uint64_t> g_last_watch{0};
std::atomic<std::int64_t> g_held{0};
std::atomic<std::int64_t> g_peak{0};
std::atomic<std::size_t> g_largest{0};
thread_local bool t_unwatched = false;

template <class T>
void raise_to(std::atomic<T>& most, T value) {
  T seen = most.load(std::memory_order_relaxed);
  while (seen < value && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

// Every plain form is replaced, so that each block is freed by the family
// that made it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size > SIZE_MAX - sizeof(BlockHead)) return nullptr;
  void* raw = std::malloc(sizeof(BlockHead) + size);
  if (raw == nullptr) return nullptr;
  auto* head = static_cast<BlockHead*>(raw);
  head->size = size;
  head->watch = t_unwatched ? 0 : g_watch.load(std::memory_order_acquire);
  if (head->watch != 0) {
    const auto bytes = static_cast<std::int64_t>(size);
    raise_to(g_peak, g_held.fetch_add(bytes, std::memory_order_relaxed) + bytes);
    raise_to(g_largest, size);
  }
  return head + 1;
}
void* operator new(std::size_t size) {
  if (void* block = operator new(size, std::nothrow)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  BlockHead* head = static_cast<BlockHead*>(block) - 1;
  if (head->watch != 0 && head->watch == g_watch.load(std::memory_order_acquire)) {
    g_held.fetch_sub(static_cast<std::int64_t>(head->size), std::memory_order_relaxed);
  }
  std::free(head);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace vrel::testing {

HeapWatch::HeapWatch() {
  g_held.store(0);
  g_peak.store(0);
  g_largest.store(0);
  g_watch.store(g_last_watch.fetch_add(1) + 1, std::memory_order_release);
}

HeapWatch::~HeapWatch() { g_watch.store(0, std::memory_order_release); }

std::int64_t HeapWatch::held_bytes() const { return g_held.load(); }
std::int64_t HeapWatch::peak_bytes() const { return g_peak.load(); }
std::size_t HeapWatch::largest_request() const { return g_largest.load(); }

UnwatchedThread::UnwatchedThread() : previous_(t_unwatched) { t_unwatched = true; }
UnwatchedThread::~UnwatchedThread() { t_unwatched = previous_; }

}  // namespace vrel::testing
