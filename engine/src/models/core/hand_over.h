#pragma once
// Lock-free hand-overs between the audio thread and the worker beside it:
// an object built ahead for the audio thread to take, and a ring of
// torn-down objects on their way to be freed. Neither side waits.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace engine {

// One object built ahead for the audio thread: the worker fills the slot,
// the audio thread takes what is there. A single pointer exchanged
// atomically, so neither side waits.
template <class T>
class SpareSlot {
 public:
  SpareSlot() = default;
  SpareSlot(const SpareSlot&) = delete;
  SpareSlot& operator=(const SpareSlot&) = delete;
  ~SpareSlot() { delete ready_.exchange(nullptr, std::memory_order_acquire); }

  // Audio thread: the spare, or null when none is ready.
  std::unique_ptr<T> take() { return std::unique_ptr<T>(ready_.exchange(nullptr, std::memory_order_acq_rel)); }
  // Worker: whether a spare is waiting.
  bool ready() const { return ready_.load(std::memory_order_acquire) != nullptr; }
  // Worker (or a caller setting up): places `item`; one already waiting is
  // handed back to be freed by the caller.
  std::unique_ptr<T> put(std::unique_ptr<T> item) {
    return std::unique_ptr<T>(ready_.exchange(item.release(), std::memory_order_acq_rel));
  }

 private:
  std::atomic<T*> ready_{nullptr};
};

// Torn-down objects on their way to the worker, which frees them. A fixed
// ring of pointers with one producer (the audio thread) and one consumer
// (the worker); a full ring frees the object in place rather than keep it.
template <class T, std::size_t Capacity = 8>
class RetireSlot {
 public:
  RetireSlot() = default;
  RetireSlot(const RetireSlot&) = delete;
  RetireSlot& operator=(const RetireSlot&) = delete;
  ~RetireSlot() { drain(); }

  // Audio thread. False when the ring was full and the object was freed here.
  bool give(std::unique_ptr<T> item) {
    if (!item) return true;
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= Capacity) return false;
    items_[tail % Capacity] = item.release();
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Worker: frees everything given so far; the count freed.
  std::size_t drain() {
    std::size_t freed = 0;
    std::size_t head = head_.load(std::memory_order_relaxed);
    while (head != tail_.load(std::memory_order_acquire)) {
      delete items_[head % Capacity];
      items_[head % Capacity] = nullptr;
      ++head;
      ++freed;
      head_.store(head, std::memory_order_release);
    }
    return freed;
  }

 private:
  std::array<T*, Capacity> items_{};
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

}  // namespace engine
