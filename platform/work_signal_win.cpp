#include "platform/work_signal.h"

#include <windows.h>

#include <chrono>
#include <cstdint>

namespace platform {

// Auto-reset: a wait that returns takes the event's state with it.
WorkSignal::WorkSignal() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

WorkSignal::~WorkSignal() {
  if (event_ != nullptr) CloseHandle(static_cast<HANDLE>(event_));
}

void WorkSignal::notify() noexcept {
  if (pending_.exchange(1, std::memory_order_acq_rel) != 0) return;
  // SetEvent returns at once; it never waits for the waiter.
  if (event_ != nullptr) SetEvent(static_cast<HANDLE>(event_));
}

void WorkSignal::wait() noexcept {
  while (pending_.exchange(0, std::memory_order_acq_rel) == 0) {
    // Without an event (its creation failed) the thread polls instead.
    if (event_ == nullptr || WaitForSingleObject(static_cast<HANDLE>(event_), INFINITE) != WAIT_OBJECT_0) Sleep(2);
  }
}

bool WorkSignal::wait_for(std::chrono::milliseconds timeout) noexcept {
  // The deadline is on the steady clock, as on Linux. The tick count moves
  // in whole ticks (a millisecond under wine, up to about 16 on a desktop's
  // default timer), so a deadline taken from it ended a wait up to a tick
  // before its time.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (pending_.exchange(0, std::memory_order_acq_rel) == 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    // Rounded up to a whole millisecond: a wait the kernel ends a tick
    // early is followed by one for what is left.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
    const DWORD wait = left >= static_cast<std::int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
    if (event_ == nullptr) {
      Sleep(wait < 2 ? wait : 2);
    } else {
      (void)WaitForSingleObject(static_cast<HANDLE>(event_), wait);
    }
  }
  return true;
}

}  // namespace platform
