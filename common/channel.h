#pragma once
// A fixed-capacity queue between threads for places that must not wait:
// sending and receiving never block, allocate or take a lock, so either end
// may sit on the audio thread. All cells are allocated by the constructor.
//
// The ring follows Dmitry Vyukov's bounded MPMC queue: each cell carries a
// sequence number that tells a producer or consumer arriving at position
// `pos` whether the cell is free for that lap, holds an item for it, or is
// still in use from the previous lap.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace common {

template <class T>
class BoundedChannel {
  // An item is moved into and out of its cell after the cell has been
  // claimed; a throwing move there would leave a claimed cell empty forever.
  static_assert(std::is_nothrow_move_constructible_v<T>, "items must move without throwing");

 public:
  // The capacity is rounded up to a power of two, and to at least 2: with a
  // single cell "free for this lap" and "full from the last" look the same.
  explicit BoundedChannel(std::size_t capacity)
      : mask_(std::bit_ceil(std::clamp<std::size_t>(capacity, 2, kMaxCapacity)) - 1),
        // Default-initialised, not zeroed first: a cell's storage is only
        // read after an item is moved into it, and a ring of thousands of
        // records (an instance's journal) cost its start a pass of zeroing.
        cells_(std::make_unique_for_overwrite<Cell[]>(mask_ + 1)) {
    for (std::size_t i = 0; i <= mask_; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }

  BoundedChannel(const BoundedChannel&) = delete;
  BoundedChannel& operator=(const BoundedChannel&) = delete;

  ~BoundedChannel() {
    while (try_recv()) {
    }
  }

  std::size_t capacity() const { return mask_ + 1; }

  // Items sent and not yet received, as the calling thread sees it: a
  // receive or send still under way may count as made. For a producer
  // that keeps part of the ring for other items; a send still finds out
  // for itself whether there is room.
  std::size_t size_approx() const {
    const std::size_t received = recv_pos_.load(std::memory_order_acquire);
    const std::size_t sent = send_pos_.load(std::memory_order_acquire);
    return sent > received ? std::min(sent - received, mask_ + 1) : 0;
  }

  // False when the channel is full; the item is then left as it was.
  bool try_send(T&& item) {
    std::size_t pos = send_pos_.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
      cell = &cells_[pos & mask_];
      const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
      const auto lap = static_cast<std::ptrdiff_t>(sequence - pos);
      if (lap == 0) {
        if (send_pos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (lap < 0) {
        return false;  // the cell still holds an item from the previous lap
      } else {
        pos = send_pos_.load(std::memory_order_relaxed);  // another producer took it
      }
    }
    ::new (static_cast<void*>(cell->storage)) T(std::move(item));
    cell->sequence.store(pos + 1, std::memory_order_release);
    return true;
  }

  // None when the channel is empty.
  std::optional<T> try_recv() {
    std::size_t pos = recv_pos_.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
      cell = &cells_[pos & mask_];
      const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
      const auto lap = static_cast<std::ptrdiff_t>(sequence - (pos + 1));
      if (lap == 0) {
        if (recv_pos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (lap < 0) {
        return std::nullopt;  // nothing has been sent into this cell yet
      } else {
        pos = recv_pos_.load(std::memory_order_relaxed);  // another consumer took it
      }
    }
    T* stored = std::launder(reinterpret_cast<T*>(cell->storage));
    std::optional<T> item(std::move(*stored));
    stored->~T();
    // Free the cell for the producer of the next lap.
    cell->sequence.store(pos + mask_ + 1, std::memory_order_release);
    return item;
  }

 private:
  static constexpr std::size_t kMaxCapacity = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 2);
  // Keeps the producers' and the consumers' positions off each other's cache line.
  static constexpr std::size_t kCacheLine = 64;

  struct Cell {
    std::atomic<std::size_t> sequence{0};
    alignas(T) std::byte storage[sizeof(T)];
  };

  const std::size_t mask_;
  std::unique_ptr<Cell[]> cells_;
  alignas(kCacheLine) std::atomic<std::size_t> send_pos_{0};
  alignas(kCacheLine) std::atomic<std::size_t> recv_pos_{0};
};

}  // namespace common
