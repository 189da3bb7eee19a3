#pragma once
// The tests' watch on the heap: a program that links this replaces the
// global allocation functions, and while a watch is alive every block any
// thread allocates is counted, on whichever thread it is freed, except on a
// thread that has stepped out (a test's own client, whose copies of a frame
// are not the server's). It tells the most bytes held at once and the
// largest single request.

#include <cstddef>
#include <cstdint>

namespace vrel::testing {

class HeapWatch {
 public:
  HeapWatch();
  ~HeapWatch();
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;

  // The bytes of the blocks allocated since the watch began and not freed.
  std::int64_t held_bytes() const;
  // The most held_bytes has been.
  std::int64_t peak_bytes() const;
  // The largest request since the watch began.
  std::size_t largest_request() const;
};

// Leaves the calling thread's allocations out of every watch while alive.
class UnwatchedThread {
 public:
  UnwatchedThread();
  ~UnwatchedThread();
  UnwatchedThread(const UnwatchedThread&) = delete;
  UnwatchedThread& operator=(const UnwatchedThread&) = delete;

 private:
  bool previous_;
};

}  // namespace vrel::testing
