#pragma once
// The engine tests' heap watch: this binary replaces the global allocation
// functions, and a scope counts the allocations and frees made on its own
// thread while it lives (work on other threads is not counted), with the
// largest single request and the most bytes its allocations held at once.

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
  // The largest request since the scope began.
  std::size_t largest_request() const;
  // The most bytes held at once by blocks allocated since the scope began.
  std::size_t peak_bytes() const;

 private:
  std::size_t start_;
  bool previous_;
  std::size_t outer_held_;
  std::size_t outer_peak_;
  std::size_t outer_largest_;
};

}  // namespace engine::test
