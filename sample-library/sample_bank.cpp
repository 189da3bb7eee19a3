#include "sample-library/sample_bank.h"

#include <utility>

namespace sample_library {

// Each setter keeps the buffer it was given alive until after its lock is
// released when the change is refused, and releases replaced buffers while
// the lock is held; the counter is raised last, so a reader that sees the
// new count finds the new contents.

void SampleBank::set_audition(SharedBuffer buffer) {
  {
    auto guard = audition_.lock();
    if (!guard.was_poisoned()) *guard = std::move(buffer);
  }
  audition_counter_.fetch_add(1, std::memory_order_acq_rel);
}

void SampleBank::set_slot(std::uint64_t index, SharedBuffer buffer) {
  {
    auto guard = slots_.lock();
    // An index no row can reach changes nothing: lengthening to it would
    // wrap or throw inside the lock and poison it for good.
    if (!guard.was_poisoned() && index < guard->max_size()) {
      if (index >= guard->size()) guard->resize(index + 1);
      (*guard)[index] = std::move(buffer);
    }
  }
  slots_counter_.fetch_add(1, std::memory_order_acq_rel);
}

void SampleBank::set_slots(std::vector<SharedBuffer> row) {
  {
    auto guard = slots_.lock();
    if (!guard.was_poisoned()) *guard = std::move(row);
  }
  slots_counter_.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t SampleBank::slots_counter() const { return slots_counter_.load(std::memory_order_acquire); }

std::uint64_t SampleBank::audition_counter() const { return audition_counter_.load(std::memory_order_acquire); }

std::vector<SharedBuffer> SampleBank::slots() const {
  // The lock hands the row over even when poisoned; a reader gets what is
  // there.
  auto guard = slots_.lock();
  return *guard;
}

SharedBuffer SampleBank::audition() const {
  auto guard = audition_.lock();
  return *guard;
}

}  // namespace sample_library
