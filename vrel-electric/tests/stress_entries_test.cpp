/*
 * Runs one small model and event list through `overload_check` and `part_stress_entries`, then
 * compares whole entries, so the wording, order and number of messages are pinned along with the
 * figures.
 */
#include "vrel-electric/stress_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace electric {
namespace {

// The size stays 0, which makes each finding's load 0; the entries never use the load.
WiredEvent stress_event(std::string command, std::string domain, std::uint64_t phase) {
  WiredEvent event;
  event.command = std::move(command);
  event.domain = std::move(domain);
  event.id = "s" + std::to_string(phase);
  event.phase = phase;
  return event;
}

TEST(PartStressEntries, OverVoltageOverheatAndFailureInEventOrder) {
  CircuitModel model;
  electric_add_part(model, "panel", 3, 2);
  // A draw of 4 is 2 over the surge limit, which costs 2 x 400,000 = 800,000 health.
  electric_rating_new(model, "panel", 400'000, 100'000);
  // The first draw of 1 brings the heat to 1, equal to the limit and not yet an overheat; the
  // second brings it to 2.
  electric_add_part(model, "patch", 1, 10);
  electric_rating_new(model, "patch", 2000, 120);
  // No rating and no events: this entry shows the default damage and full life.
  electric_add_part(model, "quiet", 10, 10);
  electric_circuit_new(model, "big", 4);
  // "small" has no draw in the model and so draws 1. The "unwired" event gives no finding and
  // counts in no entry.
  const std::vector<WiredEvent> events{
      stress_event("big", "panel", 10),   stress_event("small", "patch", 11),
      stress_event("small", "panel", 12), stress_event("small", "unwired", 13),
      stress_event("small", "patch", 14), stress_event("big", "panel", 15),
  };
  const std::vector<PartStressEntry> entries = part_stress_entries(model, overload_check(model, events));

  ASSERT_EQ(entries.size(), 3u);
  const PartStressEntry panel{
      "panel",
      {
          "over-voltage: `panel` was driven with 4 at phase 10, over its surge rating of 2",
          "overheat: `panel` had taken 4 at phase 10, over its rating of 3",
          // 1,000,000 - 800,000 - 100,000 - 100,000: the conductor fails once.
          "overheat: `panel` had taken 5 at phase 12, over its rating of 3",
          "failed: the conductor on `panel` was destroyed at phase 12",
          "over-voltage: `panel` was driven with 4 at phase 15, over its surge rating of 2",
          "overheat: `panel` had taken 9 at phase 15, over its rating of 3",
      },
      3,
      {3, 2},
      {400'000, 100'000},
      0};
  EXPECT_EQ(entries[0], panel);
  // 120 lost leaves 999 of 1000: the tenth's remainder is dropped.
  const PartStressEntry patch{
      "patch", {"overheat: `patch` had taken 2 at phase 14, over its rating of 1"}, 2, {1, 10}, {2000, 120}, 99};
  EXPECT_EQ(entries[1], patch);
  const PartStressEntry quiet{"quiet", {}, 0, {10, 10}, {20000, 100}, 100};
  EXPECT_EQ(entries[2], quiet);
}

}  // namespace
}  // namespace electric
