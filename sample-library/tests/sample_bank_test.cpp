/*
 * Checks a bank that shares sound buffers between threads in two places, a row of slots and a
 * single audition, each behind its own lock and with its own counter of changes. Tests change a
 * place, read it back and compare the counter, which rises by one for each call, even for one that
 * stores nothing. Ownership is watched through weak pointers, which expire once the bank and the
 * test have both let go. SampleBankTestPeer reaches the locks themselves to put them into a failed
 * state.
 */
#include "sample-library/sample_bank.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace sample_library {
namespace {

// Each call makes a new buffer. SharedBuffer values compare by pointer, so equality in these tests
// means the very same buffer, not equal contents.
SharedBuffer buffer_named(const char* name) {
  return std::make_shared<const AuditionBuffer>(AuditionBuffer{name, {1, 2, 3}, 48000});
}

std::vector<bool> filled(const std::vector<SharedBuffer>& row) {
  std::vector<bool> out;
  for (const auto& slot : row) out.push_back(slot != nullptr);
  return out;
}

TEST(SampleBank, AFreshBankIsEmpty) {
  const SampleBank bank;
  EXPECT_TRUE(bank.slots().empty());
  EXPECT_EQ(bank.audition(), nullptr);
  EXPECT_EQ(bank.slots_counter(), 0u);
  EXPECT_EQ(bank.audition_counter(), 0u);
}

TEST(SampleBank, SettingASlotLengthensTheRowAndEmptyingKeepsIt) {
  SampleBank bank;
  const SharedBuffer snare = buffer_named("snare");
  // Filling slot 5 of an empty row makes six slots, with the five before it empty.
  bank.set_slot(5, snare);
  EXPECT_EQ(filled(bank.slots()), (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_EQ(bank.slots()[5], snare);
  EXPECT_EQ(bank.slots_counter(), 1u);

  // Twelve slots share one buffer, so emptying slot 2 must drop only that slot's share.
  bank.set_slots(std::vector<SharedBuffer>(12, snare));
  bank.set_slot(2, nullptr);
  const auto row = bank.slots();
  ASSERT_EQ(row.size(), 12u);
  EXPECT_EQ(row[2], nullptr);
  EXPECT_EQ(row[3], snare);
  // Setting slot 0 of a longer row leaves its length alone.
  bank.set_slot(0, buffer_named("kick"));
  EXPECT_EQ(bank.slots().size(), 12u);
  // One step for each call so far: three of set_slot and one of set_slots, whatever the number of
  // slots touched.
  EXPECT_EQ(bank.slots_counter(), 4u);
}

TEST(SampleBank, ARowReplacesTheRowAndReadersKeepOldBuffers) {
  SampleBank bank;
  std::vector<SharedBuffer> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(buffer_named("old"));
  bank.set_slots(twelve);
  // Copying the pointer makes the test a second owner, as a reader in the middle of playing would
  // be.
  const SharedBuffer held = bank.slots()[7];
  const std::weak_ptr<const AuditionBuffer> dropped = twelve[8];
  // The local row owns the buffers too; without this the weak pointer below could not expire.
  twelve.clear();

  bank.set_slots({buffer_named("a"), nullptr, buffer_named("c"), nullptr});
  EXPECT_EQ(filled(bank.slots()), (std::vector<bool>{true, false, true, false}));
  // The bank let go of the old row: a buffer nobody else holds is gone, the
  // one a reader holds is intact.
  EXPECT_TRUE(dropped.expired());
  EXPECT_EQ(held->name, "old");
  EXPECT_EQ(held->samples, (std::vector<std::int16_t>{1, 2, 3}));
  EXPECT_EQ(bank.slots_counter(), 2u);
}

TEST(SampleBank, EachPlaceHasItsOwnCounterThatCountsChanges) {
  SampleBank bank;
  const SharedBuffer hat = buffer_named("hat");
  bank.set_audition(hat);
  // Counting calls rather than differences spares the bank a comparison and tells a reader to
  // start the same sound again.
  bank.set_audition(hat);  // the same buffer again still counts
  EXPECT_EQ(bank.audition(), hat);
  EXPECT_EQ(bank.audition_counter(), 2u);
  EXPECT_EQ(bank.slots_counter(), 0u);

  bank.set_slot(0, hat);
  bank.set_slot(0, hat);
  EXPECT_EQ(bank.slots_counter(), 2u);
  EXPECT_EQ(bank.audition_counter(), 2u);
}

}  // namespace

// Stands in sample_library itself, between two unnamed namespaces: inside one of them it would be
// a different type, which a friend declaration in the header could not name.
struct SampleBankTestPeer {
  // Leaves one of the bank's locks poisoned: a holder that fails while
  // holding it.
  template <class Mutex>
  static void poison(Mutex& mutex) {
    try {
      // The guard needs a name: an unnamed one would release the lock at the end of this
      // statement, before the throw. As it is, the guard is destroyed while the exception unwinds,
      // which is what poisons the lock.
      auto guard = mutex.lock();
      throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
  }
  static void poison_slots(SampleBank& bank) { poison(bank.slots_); }
  static void poison_audition(SampleBank& bank) { poison(bank.audition_); }
};

namespace {

TEST(SampleBank, APoisonedLockIgnoresTheChangeButStillCounts) {
  struct Case {
    const char* name;
    // Plain function pointers; the lambdas below capture nothing and so convert to them.
    void (*poison)(SampleBank&);
    void (*change)(SampleBank&, SharedBuffer);
    std::uint64_t (*counter)(const SampleBank&);
    std::uint64_t (*other_counter)(const SampleBank&);
  };
  const auto slots = [](const SampleBank& bank) { return bank.slots_counter(); };
  const auto audition = [](const SampleBank& bank) { return bank.audition_counter(); };
  const Case cases[] = {
      {"one slot", SampleBankTestPeer::poison_slots, [](SampleBank& bank, SharedBuffer b) { bank.set_slot(3, std::move(b)); },
       slots, audition},
      {"the row", SampleBankTestPeer::poison_slots,
       [](SampleBank& bank, SharedBuffer b) { bank.set_slots({b, nullptr, b}); }, slots, audition},
      {"the audition", SampleBankTestPeer::poison_audition,
       [](SampleBank& bank, SharedBuffer b) { bank.set_audition(std::move(b)); }, audition, slots},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleBank bank;
    bank.set_slots({buffer_named("kept")});
    bank.set_audition(buffer_named("kept"));
    c.poison(bank);
    // Read after the poisoning, so only the refused change lies between this value and the next
    // reading.
    const std::uint64_t before = c.counter(bank);
    const std::uint64_t other = c.other_counter(bank);
    SharedBuffer given = buffer_named("refused");
    const std::weak_ptr<const AuditionBuffer> watch = given;
    // The test gives up its own share here. If the bank had kept the buffer anywhere, the weak
    // pointer would still be alive.
    c.change(bank, std::move(given));
    EXPECT_EQ(c.counter(bank), before + 1);
    EXPECT_EQ(c.other_counter(bank), other);
    // The given buffer was let go, not stored; what was there stays.
    EXPECT_TRUE(watch.expired());
    ASSERT_EQ(bank.slots().size(), 1u);
    EXPECT_EQ(bank.slots()[0]->name, "kept");
    EXPECT_EQ(bank.audition()->name, "kept");
  }
}

TEST(SampleBank, AnIndexNoRowCanReachChangesNothingButCounts) {
  SampleBank bank;
  bank.set_slots({buffer_named("kept")});
  // A row must be index + 1 long. For the greatest index that sum wraps to 0, and for the one
  // below it the length is more than a vector can hold; both must end without a change.
  for (const std::uint64_t index : {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max() - 1}) {
    bank.set_slot(index, buffer_named("far"));
  }
  ASSERT_EQ(bank.slots().size(), 1u);
  EXPECT_EQ(bank.slots()[0]->name, "kept");
  // One for set_slots and one for each of the two refused indexes.
  EXPECT_EQ(bank.slots_counter(), 3u);
  // The lock is still sound: the next change takes.
  bank.set_slot(1, buffer_named("next"));
  EXPECT_EQ(bank.slots().size(), 2u);
}

}  // namespace
}  // namespace sample_library
