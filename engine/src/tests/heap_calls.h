#pragma once
// The engine tests' count of heap calls: this binary replaces the global
// allocation functions, and a scope counts the allocations and frees made
// on its own thread while it lives (work on other threads is not counted).

#include <cstddef>

namespace engine::test {

class CountedHeapCalls {
 public:
  CountedHeapCalls();
  ~CountedHeapCalls();
  CountedHeapCalls(const CountedHeapCalls&) = delete;
  CountedHeapCalls& operator=(const CountedHeapCalls&) = delete;

  // Allocations and frees since the scope began.
  std::size_t calls() const;

 private:
  std::size_t start_;
  bool previous_;
};

}  // namespace engine::test
