#include "engine/src/tests/lock_calls.h"

namespace {

thread_local bool lock_calls_counting = false;
thread_local std::size_t lock_calls_seen = 0;

// Reached only through the replacements, which only some platforms have.
[[maybe_unused]] void lock_calls_note() {
  if (lock_calls_counting) ++lock_calls_seen;
}

}  // namespace

#if defined(__linux__) && defined(__GLIBC__)
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace {

// The next definitions in line, looked up on first use (the lookup locks
// inside the loader only, never through these entries). Threads may race to
// the first use: each finds the same entry, and the atomic keeps the store
// and the loads from tearing.
template <class Function>
Function lock_calls_next(std::atomic<Function>& cached, const char* name) {
  Function next = cached.load(std::memory_order_acquire);
  if (next == nullptr) {
    next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    cached.store(next, std::memory_order_release);
  }
  return next;
}

using LockCallsMutex = int (*)(pthread_mutex_t*);
using LockCallsRwLock = int (*)(pthread_rwlock_t*);
std::atomic<LockCallsMutex> lock_calls_mutex_lock{nullptr};
std::atomic<LockCallsRwLock> lock_calls_rdlock{nullptr};
std::atomic<LockCallsRwLock> lock_calls_wrlock{nullptr};

}  // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  lock_calls_note();
  return lock_calls_next(lock_calls_mutex_lock, "pthread_mutex_lock")(mutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  lock_calls_note();
  return lock_calls_next(lock_calls_rdlock, "pthread_rwlock_rdlock")(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  lock_calls_note();
  return lock_calls_next(lock_calls_wrlock, "pthread_rwlock_wrlock")(lock);
}

}  // extern "C"

constexpr bool kLockCallsReplaced = true;
#else
constexpr bool kLockCallsReplaced = false;
#endif

namespace engine::test {

CountedLockCalls::CountedLockCalls() : start_(lock_calls_seen), previous_(lock_calls_counting) {
  lock_calls_counting = true;
}

CountedLockCalls::~CountedLockCalls() { lock_calls_counting = previous_; }

std::size_t CountedLockCalls::calls() const { return lock_calls_seen - start_; }

bool CountedLockCalls::available() { return kLockCallsReplaced; }

}  // namespace engine::test
