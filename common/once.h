#pragma once
// A value made the first time it is asked for, once, however many threads
// ask at the same moment; the others wait until it is there.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace common {

template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // A make that throws still is the one run: its exception reaches that
  // caller and every later one, and get() stays null. It is kept from
  // passing through call_once, which hangs the next caller with some thread
  // libraries (winpthreads among them) instead of letting it try again.
  template <class F>
  const T& get_or_init(F&& make) {
    std::call_once(flag_, [&]() noexcept {
      try {
        value_.emplace(std::forward<F>(make)());
        ready_.store(true, std::memory_order_release);
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
    if (failure_) std::rethrow_exception(failure_);
    return *value_;
  }

  // Null until a value has been made. Readers that skip call_once see the
  // value through ready_.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

 private:
  std::once_flag flag_;
  std::optional<T> value_;
  std::exception_ptr failure_;
  std::atomic<bool> ready_{false};
};

}  // namespace common
