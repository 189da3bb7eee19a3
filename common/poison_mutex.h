#pragma once
// A mutex that owns the value it guards and remembers when a holder left
// through an exception, so that the next holder can tell that the value may
// be half-updated. What a poisoned value means is the holder's decision:
// lock() always hands the value over.
//
// The audio thread must never wait on a lock. A thread marks itself as the
// audio thread with an AudioThreadScope; every blocking lock() taken while
// the mark is set is counted process-wide, so tests can prove that a block
// took none. try_lock() is never counted.

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace common {

namespace audio_thread_detail {
inline thread_local bool t_marked = false;
inline std::atomic<std::uint64_t> g_blocking_locks{0};
}  // namespace audio_thread_detail

namespace poison_detail {

// Sole access to a guarded value while the lock is held. A holder that
// leaves through an exception marks the value as possibly half-updated for
// the next one.
template <class T, class Lock>
class ExclusiveGuard {
 public:
  ExclusiveGuard(T& value, std::atomic<bool>& poisoned, Lock lock)
      : value_(&value),
        poisoned_(&poisoned),
        lock_(std::move(lock)),
        exceptions_at_lock_(std::uncaught_exceptions()),
        was_poisoned_(poisoned.load(std::memory_order_acquire)) {}
  ExclusiveGuard(ExclusiveGuard&&) noexcept = default;
  ExclusiveGuard& operator=(ExclusiveGuard&&) = delete;
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;

  ~ExclusiveGuard() {
    if (!lock_.owns_lock()) return;  // moved from
    // More exceptions in flight than when the lock was taken: this guard
    // is being unwound by one thrown while it was held.
    if (std::uncaught_exceptions() > exceptions_at_lock_) poisoned_->store(true, std::memory_order_release);
  }

  // Whether an earlier holder had left through an exception.
  bool was_poisoned() const { return was_poisoned_; }

  T& get() const { return *value_; }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  T* value_;
  std::atomic<bool>* poisoned_;
  Lock lock_;
  int exceptions_at_lock_;
  bool was_poisoned_;
};

}  // namespace poison_detail

// Marks the calling thread as the audio thread for the scope's lifetime;
// scopes nest.
class AudioThreadScope {
 public:
  AudioThreadScope() noexcept : previous_(std::exchange(audio_thread_detail::t_marked, true)) {}
  ~AudioThreadScope() { audio_thread_detail::t_marked = previous_; }
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;

 private:
  bool previous_;
};

inline bool on_audio_thread() noexcept { return audio_thread_detail::t_marked; }

// Blocking locks taken on a marked thread since the process started.
inline std::uint64_t audio_thread_blocking_locks() noexcept {
  return audio_thread_detail::g_blocking_locks.load(std::memory_order_relaxed);
}

template <class T>
class PoisonMutex {
 public:
  using Guard = poison_detail::ExclusiveGuard<T, std::unique_lock<std::mutex>>;

  template <class... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  Guard lock() {
    if (audio_thread_detail::t_marked) {
      audio_thread_detail::g_blocking_locks.fetch_add(1, std::memory_order_relaxed);
    }
    return Guard(value_, poisoned_, std::unique_lock<std::mutex>(mutex_));
  }

  // None when another holder has it right now.
  std::optional<Guard> try_lock() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Guard(value_, poisoned_, std::move(lock));
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  // For a holder that has repaired or replaced the value.
  void clear_poison() { poisoned_.store(false, std::memory_order_release); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace common
