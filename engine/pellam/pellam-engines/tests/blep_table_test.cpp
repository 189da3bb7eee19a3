#include "engine/pellam/pellam-engines/blep_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace pellam {
namespace {

// Run alone (as ctest runs each test) the two threads are the table's first
// callers and race its build; in any order the process builds it once.
TEST(BlepTable, TwoThreadsAskingAtOnceShareOneBuild) {
  // A spun start rather than std::barrier, whose wait can miss its wake-up
  // in the Windows build's runtime and hang the test.
  std::atomic<int> waiting{2};
  const auto arrive = [&] {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) std::this_thread::yield();
  };
  const BlepTable* seen[2] = {nullptr, nullptr};
  std::thread a([&] {
    arrive();
    seen[0] = &blep_table();
  });
  std::thread b([&] {
    arrive();
    seen[1] = &blep_table();
  });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &blep_table());
  EXPECT_EQ(blep_table_builds().total, 1u);
  EXPECT_EQ(blep_table_builds().on_audio_thread, 0u);
}

TEST(BlepTable, StepRisesOvershootsAndSettlesAtOne) {
  const BlepTable& table = blep_table();
  EXPECT_NEAR(table.steps[0], 4e-6, 2e-6);
  // The step's peak, searched over every row and tap (tap k + r/32 samples).
  std::size_t peak = 0;
  for (std::size_t i = 0; i < BlepTable::kEntries; ++i) {
    if (table.steps[i] > table.steps[peak]) peak = i;
  }
  const double peak_at = static_cast<double>(peak % 32) + static_cast<double>(peak / 32) / 32.0;
  EXPECT_NEAR(table.steps[peak], 1.207, 0.005);
  EXPECT_NEAR(peak_at, 3.8, 0.2);
  // The window's ripple still shows 31 samples on, some 1e-5 about 1; only
  // the table's very last entry is the normalised sum itself.
  for (std::size_t row = 0; row < BlepTable::kRows; ++row) {
    EXPECT_NEAR(table.steps[32 * row + 31], 1.0f, 2e-5f) << "row " << row;
  }
  EXPECT_EQ(table.steps[BlepTable::kEntries - 1], 1.0f);
}

TEST(BlepTable, RampIsTheStepsIntegralAndEndsAtItsDelay) {
  const BlepTable& table = blep_table();
  EXPECT_EQ(table.ramps[0], 0.0f);
  EXPECT_NEAR(table.offset, 2.17, 0.01);
  for (std::size_t row = 0; row < BlepTable::kRows; ++row) {
    for (std::size_t tap = 24; tap < 32; ++tap) {
      const double late = static_cast<double>(tap) + static_cast<double>(row) / 32.0 - table.offset;
      EXPECT_NEAR(table.ramps[32 * row + tap], late, 4e-4) << row << "/" << tap;
    }
  }
  // Between two neighbouring rows the ramp grows by the step times 1/32.
  for (std::size_t tap = 0; tap < 32; ++tap) {
    const double rise = table.ramps[32 * 1 + tap] - table.ramps[tap];
    EXPECT_NEAR(rise, (table.steps[tap] + table.steps[32 + tap]) / 64.0, 1e-5) << tap;
  }
}

TEST(BlepTable, BuildingAgainGivesTheSameTable) {
  const BlepTable again = BlepTable::build();
  const BlepTable& shared = blep_table();
  EXPECT_TRUE(std::ranges::equal(again.steps, shared.steps));
  EXPECT_TRUE(std::ranges::equal(again.ramps, shared.ramps));
  EXPECT_EQ(again.offset, shared.offset);
}

}  // namespace
}  // namespace pellam
