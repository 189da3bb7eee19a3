#include "engine/src/models/kits/click/click.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/kits/click/tests/click_test_design.h"

namespace engine {
namespace {

constexpr std::size_t kClickBd = 0;
constexpr std::size_t kClickSd = 1;
constexpr std::size_t kClickCl = 4;
constexpr std::size_t kClickCh = 5;

using ClickStrikes = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // (offset, row)

ClickStrikes click_strikes(ClickKit& kit, const ClickSettings& settings, KitWindow window, std::size_t frames) {
  click_pattern_events(kit, settings, window, frames);
  ClickStrikes out;
  for (const KitEvent& event : kit.events.view()) {
    EXPECT_EQ(event.value, 1.0);
    out.emplace_back(event.offset, event.row);
  }
  return out;
}

ClickKit click_running_kit() {
  ClickKit kit;
  kit.running = true;
  return kit;
}

TEST(ClickPattern, TheFirstWindowPlaysTheStepBeforeItAtOnce) {
  const ClickSettings plain = click_settings(test::click_test_design(), {});
  ClickKit kit = click_running_kit();
  // Step 0 (beat 0) lies before the window: at its first frame; step 1 at
  // beat 0.25, three quarters into the block. Lane step 1 is the kick's,
  // step 2 the closed hat's.
  const ClickStrikes first = click_strikes(kit, plain, {1, 0.1, 0.3}, 256);
  ASSERT_EQ(first.size(), 2U);
  EXPECT_EQ(first[0], (std::pair<std::uint64_t, std::uint64_t>{0, kClickBd}));
  EXPECT_NEAR(static_cast<double>(first[1].first), 192.0, 1.0);
  EXPECT_EQ(first[1].second, kClickCh);
  EXPECT_EQ(kit.clock.last_step, 1);
  EXPECT_EQ(kit.clock.window_end, 0.3);

  // Shuffled, step 1 falls at 0.3333, not below 0.3: it waits for the next
  // block.
  const ClickSettings shuffled = click_settings(test::click_test_design({{"shuffle", 1}}), {});
  ClickKit late = click_running_kit();
  EXPECT_EQ(click_strikes(late, shuffled, {1, 0.1, 0.3}, 256), (ClickStrikes{{0, kClickBd}}));
  const ClickStrikes next = click_strikes(late, shuffled, {1, 0.3, 0.5}, 300);
  ASSERT_EQ(next.size(), 1U);
  EXPECT_EQ(next[0].second, kClickCh);
  EXPECT_NEAR(static_cast<double>(next[0].first), (1.0 / 3.0 - 0.3) / 0.2 * 300.0, 1.0);
}

TEST(ClickPattern, ContiguousBlocksPlayEachStepOnceAndWrapAtSixteen) {
  const ClickSettings settings = click_settings(test::click_test_design(), {});
  // The default lanes by lane step 1 to 16: the kick, snare, closed hat
  // and clap.
  std::vector<std::vector<std::uint64_t>> want(16);
  for (const int s : {1, 4, 7, 8, 11, 12, 15}) want[s - 1].push_back(kClickBd);
  for (const int s : {5, 13}) want[s - 1].push_back(kClickSd);
  for (const int s : {2, 3, 4, 6, 8, 10, 11, 14, 16}) want[s - 1].push_back(kClickCh);
  for (const int s : {4, 12}) want[s - 1].push_back(kClickCl);

  for (const bool shuffle : {false, true}) {
    const ClickSettings play = click_settings(test::click_test_design({{"shuffle", shuffle ? 1.0 : 0.0}}), {});
    ClickKit kit = click_running_kit();
    std::vector<std::int64_t> steps;
    std::vector<std::uint64_t> rows;
    const double block = 0.07;
    for (int b = 0; b < 120; ++b) {
      click_pattern_events(kit, play, {1, b * block, (b + 1) * block}, 97);
      for (const KitStep& step : kit.steps.view()) steps.push_back(step.step);
      for (const KitEvent& event : kit.events.view()) rows.push_back(event.row);
    }
    // 8.4 beats: steps 0 to 33, each once, in order.
    ASSERT_EQ(steps.size(), 34U) << shuffle;
    std::vector<std::uint64_t> want_rows;
    for (std::size_t n = 0; n < steps.size(); ++n) {
      EXPECT_EQ(steps[n], static_cast<std::int64_t>(n)) << shuffle;
      for (const std::uint64_t row : want[n % 16]) want_rows.push_back(row);
    }
    EXPECT_EQ(rows, want_rows) << shuffle;
  }

  // Step 16, the seventeenth sixteenth from beat 0, plays lane step 1.
  ClickKit kit = click_running_kit();
  EXPECT_EQ(click_strikes(kit, settings, {1, 4.0, 4.1}, 64), (ClickStrikes{{0, kClickBd}}));
  EXPECT_EQ(kit.clock.last_step, 16);
}

TEST(ClickPattern, OnlyARunningPatternInARunningWindowPlays) {
  const ClickSettings settings = click_settings(test::click_test_design(), {});
  struct Case {
    bool running;
    KitWindow window;
  };
  const Case idle[] = {{false, {1, 0.0, 1.0}}, {true, {0, 0.0, 1.0}}, {true, {1, 1.0, 1.0}}, {true, {1, 2.0, 1.0}}};
  for (const Case& c : idle) {
    ClickKit kit;
    kit.running = c.running;
    kit.clock = {5, 1.25};
    EXPECT_TRUE(click_strikes(kit, settings, c.window, 128).empty());
    // The place is kept.
    EXPECT_EQ(kit.clock.last_step, 5);
    EXPECT_EQ(kit.clock.window_end, 1.25);
  }
  // A window more than a beat past the last one starts again from the step
  // that holds its start; one just after goes on.
  ClickKit kit = click_running_kit();
  kit.clock = {5, 1.5};
  (void)click_strikes(kit, settings, {1, 2.6, 2.7}, 64);
  EXPECT_EQ(kit.steps.view().front().step, 10);
  kit.clock = {5, 1.5};
  (void)click_strikes(kit, settings, {1, 1.5, 1.6}, 64);
  EXPECT_EQ(kit.steps.view().front().step, 6);
}

TEST(ClickPattern, StepSwitchesPickTheLanesThatStrikeInLaneOrder) {
  // Lane order, not row order: the closed hat's lane comes before the
  // clap's, the toms' after both.
  const ClickSettings settings = click_settings(
      test::click_test_design({{"cl_step_1", 1}, {"ch_step_1", 1}, {"lt_step_1", 0.5}, {"bd_step_1", 0.49}}), {});
  ClickKit kit = click_running_kit();
  EXPECT_EQ(click_strikes(kit, settings, {1, 0.0, 0.1}, 32), (ClickStrikes{{0, kClickCh}, {0, kClickCl}, {0, 2}}));
}

}  // namespace
}  // namespace engine
