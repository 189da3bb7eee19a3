#include "engine/pellam/pellam-material/tests/heap/heap_peak.h"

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
    held += size;
    if (held > peak) peak = held;
    if (size > largest) largest = size;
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
  if (head->counted && held >= head->size) held -= head->size;
  std::free(head);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace pellam::test {

HeapPeak::HeapPeak() {
  held = 0;
  peak = 0;
  largest = 0;
  counting = true;
}

HeapPeak::~HeapPeak() { counting = false; }

std::size_t HeapPeak::largest_request() const { return largest; }

std::size_t HeapPeak::peak_bytes() const { return peak; }

}  // namespace pellam::test
