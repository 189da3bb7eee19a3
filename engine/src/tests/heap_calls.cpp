#include "engine/src/tests/heap_calls.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
thread_local std::size_t heap_calls = 0;
}  // namespace

// Every plain form is replaced, so that each block is freed by the family
// that made it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++heap_calls;
  return std::malloc(size != 0 ? size : 1);
}
void* operator new(std::size_t size) {
  if (void* block = operator new(size, std::nothrow)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* block) noexcept {
  if (counting && block != nullptr) ++heap_calls;
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace engine::test {

CountedHeapCalls::CountedHeapCalls() : start_(heap_calls), previous_(counting) { counting = true; }

CountedHeapCalls::~CountedHeapCalls() { counting = previous_; }

std::size_t CountedHeapCalls::calls() const { return heap_calls - start_; }

}  // namespace engine::test
