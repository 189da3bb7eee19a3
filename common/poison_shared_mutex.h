#pragma once
// The read-write form of PoisonMutex: many readers or one writer, and a
// writer that leaves through an exception marks the value as possibly
// half-updated. Readers cannot change the value, so only a write guard
// poisons. What a poisoned value means is the holder's decision: both
// guards always hand the value over.
//
// Blocking locks taken on a thread marked by AudioThreadScope are counted
// as PoisonMutex counts them.

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "common/poison_mutex.h"

namespace common {

template <class T>
class PoisonSharedMutex {
 public:
  class ReadGuard {
   public:
    ReadGuard(ReadGuard&&) noexcept = default;
    ReadGuard& operator=(ReadGuard&&) = delete;
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

    bool was_poisoned() const { return was_poisoned_; }

    const T& get() const { return owner_->value_; }
    const T& operator*() const { return owner_->value_; }
    const T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonSharedMutex;

    ReadGuard(const PoisonSharedMutex& owner, std::shared_lock<std::shared_mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), was_poisoned_(owner.poisoned_.load(std::memory_order_acquire)) {}

    const PoisonSharedMutex* owner_;
    std::shared_lock<std::shared_mutex> lock_;
    bool was_poisoned_;
  };

  using WriteGuard = poison_detail::ExclusiveGuard<T, std::unique_lock<std::shared_mutex>>;

  template <class... Args>
  explicit PoisonSharedMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  PoisonSharedMutex(const PoisonSharedMutex&) = delete;
  PoisonSharedMutex& operator=(const PoisonSharedMutex&) = delete;

  ReadGuard read() const {
    count_if_audio_thread();
    return ReadGuard(*this, std::shared_lock<std::shared_mutex>(mutex_));
  }

  WriteGuard write() {
    count_if_audio_thread();
    return WriteGuard(value_, poisoned_, std::unique_lock<std::shared_mutex>(mutex_));
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  // For a holder that has repaired or replaced the value.
  void clear_poison() { poisoned_.store(false, std::memory_order_release); }

 private:
  static void count_if_audio_thread() {
    if (audio_thread_detail::t_marked) {
      audio_thread_detail::g_blocking_locks.fetch_add(1, std::memory_order_relaxed);
    }
  }

  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace common
