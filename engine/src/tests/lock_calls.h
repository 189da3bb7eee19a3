#pragma once
// The engine tests' lock watch: this binary replaces the blocking mutex and
// rwlock entries, and a scope counts the waits entered on its own thread
// while it lives (locks taken on other threads are not counted). Only where
// the replacement works (Linux); elsewhere `available()` is false and the
// count stays 0.

#include <cstddef>

namespace engine::test {

class CountedLockCalls {
 public:
  CountedLockCalls();
  ~CountedLockCalls();
  CountedLockCalls(const CountedLockCalls&) = delete;
  CountedLockCalls& operator=(const CountedLockCalls&) = delete;

  // Blocking lock calls since the scope began.
  std::size_t calls() const;
  static bool available();

 private:
  std::size_t start_;
  bool previous_;
};

}  // namespace engine::test
