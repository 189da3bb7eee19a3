#pragma once
// The material tests' heap watch: this binary replaces the global
// allocation functions, and while a scope lives it records, for its own
// thread, the largest single request and the most bytes held at once by
// the blocks allocated since it began.

#include <cstddef>

namespace pellam::test {

class HeapPeak {
 public:
  HeapPeak();
  ~HeapPeak();
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;

  std::size_t largest_request() const;
  std::size_t peak_bytes() const;
};

}  // namespace pellam::test
