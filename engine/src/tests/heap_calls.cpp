#include "engine/src/tests/heap_calls.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size and whether it was counted in front of it, so
// a block freed after the scope (or on another thread) is settled rightly.
struct alignas(std::max_align_t) BlockHead {
  std::size_t size;
  bool counted;
};

thread_local bool counting = false;
thread_local std::size_t heap_calls = 0;
thread_local std::size_t held = 0;
thread_local std::size_t peak = 0;
thread_local std::size_t largest = 0;

}  // namespace

// Every plain form is replaced, so that each block is freed by the family
// that made it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size > SIZE_MAX - sizeof(BlockHead)) return nullptr;
  void* raw = std::malloc(sizeof(BlockHead) + size);
  if (raw == nullptr) return nullptr;
  auto* head = static_cast<BlockHead*>(raw);
  head->size = size;
  head->counted = counting;
  if (counting) {
    ++heap_calls;
    held += size;
    peak = std::max(peak, held);
    largest = std::max(largest, size);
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
  if (counting) ++heap_calls;
  if (head->counted) held -= std::min(held, head->size);
  std::free(head);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace engine::test {

// A scope measures from zero; an enclosing scope's figures resume when it
// ends, taking in what the inner one saw.
CountedHeapCalls::CountedHeapCalls()
    : start_(heap_calls), previous_(counting), outer_held_(held), outer_peak_(peak), outer_largest_(largest) {
  held = 0;
  peak = 0;
  largest = 0;
  counting = true;
}

CountedHeapCalls::~CountedHeapCalls() {
  counting = previous_;
  peak = std::max(outer_peak_, outer_held_ + peak);
  held = outer_held_ + held;
  largest = std::max(outer_largest_, largest);
}

std::size_t CountedHeapCalls::calls() const { return heap_calls - start_; }

std::size_t CountedHeapCalls::largest_request() const { return largest; }

std::size_t CountedHeapCalls::peak_bytes() const { return peak; }

}  // namespace engine::test
