/*
 * Feeds lists of held keys to a LatchState and checks the note list it keeps. The state carries
 * over from one update to the next, so the rows of a scenario depend on their order. After each
 * update the test compares the returned change flag and the list, then takes the restart flag,
 * which must be clear afterwards. A separate test fills the list to its limit of 32, with the
 * latch off and on.
 */
#include "engine/pellam/pellam-play/latch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pellam {
namespace {

using LatchNotes = std::vector<std::uint8_t>;

constexpr std::uint8_t kLatchC = 60, kLatchD = 62, kLatchE = 64, kLatchF = 65, kLatchG = 67;

struct LatchUpdate {
  LatchNotes held;
  bool latch;
  LatchNotes want;  // the list after the update
  bool changed;
  bool restart;
};

struct LatchScenario {
  const char* name;
  std::vector<LatchUpdate> updates;
};

// Entries from count onwards are not part of the list and are left out of the comparison.
LatchNotes latch_list_of(const LatchState& s) { return LatchNotes(s.notes.begin(), s.notes.begin() + s.count); }

TEST(LatchState, ScenariosFollowTheKeysOrKeepTheLatchedList) {
  // A change and a restart are separate results. Swapping C and E with the latch off changes the
  // list but does not restart, whereas a first press after silence does both. With the latch on,
  // releasing C while E stays down keeps C, so adding G gives C, E, G; after a full release, G, E,
  // G replaces the list and the repeated G is dropped.
  const LatchScenario scenarios[] = {
      {"latch off follows the keys",
       {{{kLatchC, kLatchE}, false, {kLatchC, kLatchE}, true, true},
        {{kLatchE, kLatchC}, false, {kLatchE, kLatchC}, true, false},
        {{kLatchE, kLatchC}, false, {kLatchE, kLatchC}, false, false},
        {{}, false, {}, true, false},
        {{kLatchG}, false, {kLatchG}, true, true}}},
      {"latched notes play on after release; a press after silence starts afresh",
       {{{kLatchC, kLatchE, kLatchG}, true, {kLatchC, kLatchE, kLatchG}, true, true},
        {{}, true, {kLatchC, kLatchE, kLatchG}, false, false},
        {{kLatchD}, true, {kLatchD}, true, true},
        {{kLatchD, kLatchF}, true, {kLatchD, kLatchF}, true, false},
        {{kLatchF}, true, {kLatchD, kLatchF}, false, false}}},
      {"latch switched off follows the keys at once",
       {{{kLatchC, kLatchE, kLatchG}, true, {kLatchC, kLatchE, kLatchG}, true, true},
        {{}, true, {kLatchC, kLatchE, kLatchG}, false, false},
        {{}, false, {}, true, false},
        {{kLatchD}, false, {kLatchD}, true, true}}},
      {"latch switched on keeps what is held",
       {{{kLatchC, kLatchE}, false, {kLatchC, kLatchE}, true, true},
        {{kLatchC, kLatchE}, true, {kLatchC, kLatchE}, false, false},
        {{}, true, {kLatchC, kLatchE}, false, false}}},
      {"presses while a key is held add to the list once",
       {{{kLatchC}, true, {kLatchC}, true, true},
        {{kLatchC, kLatchE}, true, {kLatchC, kLatchE}, true, false},
        {{kLatchC}, true, {kLatchC, kLatchE}, false, false},
        {{kLatchC, kLatchE}, true, {kLatchC, kLatchE}, false, false},
        {{kLatchE, kLatchG}, true, {kLatchC, kLatchE, kLatchG}, true, false}}},
      {"a chord pressed after silence replaces the list",
       {{{kLatchC}, true, {kLatchC}, true, true},
        {{}, true, {kLatchC}, false, false},
        {{kLatchG, kLatchE, kLatchG}, true, {kLatchG, kLatchE}, true, true}}},
  };
  for (const LatchScenario& sc : scenarios) {
    // A fresh state for each scenario, so nothing latched leaks into the next.
    LatchState s;
    for (std::size_t i = 0; i < sc.updates.size(); ++i) {
      const LatchUpdate& u = sc.updates[i];
      EXPECT_EQ(s.update(u.held, u.latch), u.changed) << sc.name << ", update " << i;
      EXPECT_EQ(latch_list_of(s), u.want) << sc.name << ", update " << i;
      EXPECT_EQ(s.take_restart(), u.restart) << sc.name << ", update " << i;
      EXPECT_FALSE(s.restart);
    }
  }
}

TEST(LatchState, KeepsAtMostThirtyTwoNotes) {
  LatchNotes many;
  // Notes 20 to 52, one more than fits: entry 31 holds 51, and 52 is the note left out.
  for (std::uint8_t n = 20; n < 20 + 33; ++n) many.push_back(n);
  LatchState off;
  off.update(many, false);
  EXPECT_EQ(off.count, 32);
  EXPECT_EQ(off.held_count, 32);
  EXPECT_EQ(off.notes[31], 51);

  // Latched: a 33rd distinct press is ignored, whether in one update or one
  // at a time.
  LatchState on;
  on.update(LatchNotes(many.begin(), many.begin() + 1), true);
  // Each round holds note 20 and one further key, from {20, 21} up to {20, 52}. The earlier keys
  // are released but stay latched, so the list grows by one until the last round finds it full.
  for (std::size_t k = 2; k <= many.size(); ++k) {
    LatchNotes held(many.begin() + static_cast<std::ptrdiff_t>(k - 1), many.begin() + static_cast<std::ptrdiff_t>(k));
    held.insert(held.begin(), many.front());  // the first key stays down
    on.update(held, true);
  }
  EXPECT_EQ(on.count, 32);
  EXPECT_EQ(on.notes[31], 51);
  // A new key that finds no room must not be reported as a change.
  EXPECT_FALSE(on.update(LatchNotes{20, 99}, true));
}

}  // namespace
}  // namespace pellam
