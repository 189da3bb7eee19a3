#pragma once
// One instance's buffers waiting to be played: a row of voice slots and one
// audition place, each under a lock of its own, with a counter per place
// that every change raises (after the lock is released), so a reader can
// tell cheaply that the contents moved on. A poisoned lock makes a change a
// no-op that still raises its counter.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/poison_mutex.h"
#include "sample-library/audition.h"

namespace sample_library {

using SharedBuffer = std::shared_ptr<const AuditionBuffer>;

class SampleBank {
 public:
  void set_audition(SharedBuffer buffer);
  // Lengthens the row to reach `index`; a null buffer empties the slot.
  void set_slot(std::uint64_t index, SharedBuffer buffer);
  // The given row replaces the whole row, its length included.
  void set_slots(std::vector<SharedBuffer> row);

  std::uint64_t slots_counter() const;
  std::uint64_t audition_counter() const;

  // Copies for readers; a buffer stays alive while a reader holds it.
  std::vector<SharedBuffer> slots() const;
  SharedBuffer audition() const;

 private:
  // Tests reach the locks to poison them as a failed holder would.
  friend struct SampleBankTestPeer;

  // Mutable: readers copy under the lock from a const bank.
  mutable common::PoisonMutex<std::vector<SharedBuffer>> slots_;
  mutable common::PoisonMutex<SharedBuffer> audition_;
  std::atomic<std::uint64_t> slots_counter_{0};
  std::atomic<std::uint64_t> audition_counter_{0};
};

}  // namespace sample_library
