#include "platform/work_signal.h"

#include <windows.h>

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
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  while (pending_.exchange(0, std::memory_order_acq_rel) == 0) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    const auto left = static_cast<DWORD>(end - now);
    if (event_ == nullptr) {
      Sleep(left < 2 ? left : 2);
    } else {
      (void)WaitForSingleObject(static_cast<HANDLE>(event_), left);
    }
  }
  return true;
}

}  // namespace platform
