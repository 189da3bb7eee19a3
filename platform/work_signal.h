#pragma once
// A wake-up call for one thread that sleeps until there is work: `notify`
// never blocks, never allocates and takes no lock, so a real-time thread
// may call it (a futex wake on Linux, an auto-reset event on Windows);
// `wait` sleeps in the kernel until a notify came since it last returned.
// Notifies that come while nobody waits fold into one: the next wait
// returns at once, and the one after sleeps again.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

class WorkSignal {
 public:
  WorkSignal();
  ~WorkSignal();
  WorkSignal(const WorkSignal&) = delete;
  WorkSignal& operator=(const WorkSignal&) = delete;

  // From any thread, any number of them.
  void notify() noexcept;
  // From the one waiting thread: until a notify.
  void wait() noexcept;
  // The same, for at most `timeout`; true when a notify came.
  bool wait_for(std::chrono::milliseconds timeout) noexcept;

 private:
  // 1 while a notify is waiting to be taken. Only a 0 -> 1 change calls the
  // kernel, so a burst of notifies costs one call.
  std::atomic<std::uint32_t> pending_{0};
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
  // The event on Windows; unused on Linux, where the futex is `pending_`.
  [[maybe_unused]] void* event_ = nullptr;
};

}  // namespace platform
