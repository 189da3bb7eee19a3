#include "platform/work_signal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The futex word is the atomic's own storage, which holds exactly a 32-bit
// integer.
std::uint32_t* work_signal_word(std::atomic<std::uint32_t>& pending) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return reinterpret_cast<std::uint32_t*>(&pending);
}

}  // namespace

WorkSignal::WorkSignal() = default;
WorkSignal::~WorkSignal() = default;

void WorkSignal::notify() noexcept {
  if (pending_.exchange(1, std::memory_order_acq_rel) != 0) return;
  // FUTEX_WAKE returns at once whether or not a thread sleeps on the word.
  (void)syscall(SYS_futex, work_signal_word(pending_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void WorkSignal::wait() noexcept {
  // The kernel sleeps only while the word is still 0, so a notify between
  // the exchange and the call is not lost.
  while (pending_.exchange(0, std::memory_order_acq_rel) == 0) {
    (void)syscall(SYS_futex, work_signal_word(pending_), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
  }
}

bool WorkSignal::wait_for(std::chrono::milliseconds timeout) noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto end = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + timeout;
  while (pending_.exchange(0, std::memory_order_acq_rel) == 0) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto left = end - (std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    if (left <= std::chrono::nanoseconds::zero()) return false;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec relative{static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
    (void)syscall(SYS_futex, work_signal_word(pending_), FUTEX_WAIT_PRIVATE, 0, &relative, nullptr, 0);
  }
  return true;
}

}  // namespace platform
