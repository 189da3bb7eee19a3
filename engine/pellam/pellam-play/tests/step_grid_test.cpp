/*
 * Checks how a rate and a bar length become step lengths, how many steps fit a bar, and where each
 * numbered step starts and how long it lasts. The grid is built once from origin, bar, step and
 * swing, and is then asked for any step number, negative ones included. Step numbering runs on
 * across bars, but each bar line restarts the pattern of steps.
 */
#include "engine/pellam/pellam-play/step_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace pellam {
namespace {

TEST(StepGrid, RateTableGivesBeatsPerStep) {
  struct Case {
    std::uint8_t rate;
    double bar, want;
  };
  // Rates come in threes: straight, dotted (times 1.5) and triplet (times two thirds). From 15 on
  // the base is the bar itself, so rate 16 in a bar of 3.5 gives 5.25.
  const Case cases[] = {
      {0, 4.0, 0.125},  {1, 4.0, 0.1875}, {2, 4.0, 0.125 * 0.6666666666666666},
      {3, 4.0, 0.25},   {4, 4.0, 0.375},  {5, 4.0, 0.25 * 0.6666666666666666},
      {6, 4.0, 0.5},    {7, 4.0, 0.75},   {8, 4.0, 0.5 * 0.6666666666666666},
      {9, 4.0, 1.0},    {10, 4.0, 1.5},   {11, 4.0, 0.6666666666666666},
      {12, 4.0, 2.0},   {13, 4.0, 3.0},   {14, 4.0, 2.0 * 0.6666666666666666},
      {15, 4.0, 4.0},   {16, 4.0, 6.0},   {17, 4.0, 4.0 * 0.6666666666666666},
      {15, 3.0, 3.0},   {16, 3.5, 5.25},  {3, 3.0, 0.25},  // only bar rates follow the signature
      {18, 3.0, 2.0},   {255, 4.0, 4.0 * 0.6666666666666666},  // past the table: the last rate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_rate_beats(c.rate, c.bar), c.want) << "rate " << int{c.rate} << " bar " << c.bar;
  }
}

TEST(StepGrid, StepsPerBarRoundUpButNotForRoundingErrors) {
  struct Case {
    double bar, step;
    std::int64_t want;
  };
  // A part step at the end of the bar counts as a whole one: 4 / 1.5 is 2.67 and gives 3. A
  // quotient a hair above a whole number must not gain a step.
  const Case cases[] = {
      {4.0, 0.25, 16},
      {4.0, 1.5, 3},                          // 1/4D: the third step is cut by the bar line
      {4.0, 0.5 * 0.6666666666666666, 12},    // 1/8T
      {2.1, 0.3, 7},                          // 7.000000000000001 in doubles
      {4.0, 6.0, 1},                          // 1 bar D
      {3.0, 2.0, 2},
      {4.0, 4.0 * 0.6666666666666666, 2},     // 1 bar T
      {4.0, 0.0, std::numeric_limits<std::int64_t>::max()},
      {std::numeric_limits<double>::quiet_NaN(), 0.25, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(steps_per_bar(c.bar, c.step), c.want) << c.bar << " / " << c.step;
  }
}

struct StepGridCase {
  const char* name;
  StepGrid grid;
  std::int64_t first;
  std::vector<StepTime> want;  // steps first, first + 1, ...
};

TEST(StepGrid, StepTimesSwingInPairsAndRestartAtBarLines) {
  // Swing is the first step's share of a pair: two steps of 0.25 make 0.5, and 0.6 of that is 0.3,
  // leaving 0.2. A pair swings only if its second step still starts before the bar line: with
  // steps of 2 in a bar of 3, swing 0.75 puts it at 3.0 and is ignored, while 0.6 puts it at 2.4
  // and holds.
  const StepGridCase cases[] = {
      {"1/16 swing 0.6", make_step_grid(0.0, 4.0, 0.25, 0.6), 0,
       {{0.0, 0.3}, {0.3, 0.2}, {0.5, 0.3}, {0.8, 0.2}}},
      {"1/16 straight", make_step_grid(0.0, 4.0, 0.25, 0.5), 14,
       {{3.5, 0.25}, {3.75, 0.25}, {4.0, 0.25}, {4.25, 0.25}}},
      // The bar's last step reports a full step though the next bar starts
      // half a step later.
      {"1/4D straight", make_step_grid(0.0, 4.0, 1.5, 0.5), 0, {{0.0, 1.5}, {1.5, 1.5}, {3.0, 1.5}, {4.0, 1.5}}},
      {"1/4D swung: the unpaired third step plays straight", make_step_grid(0.0, 4.0, 1.5, 0.6), 0,
       {{0.0, 1.8}, {1.8, 1.2}, {3.0, 1.5}, {4.0, 1.8}}},
      {"one step per bar never swings", make_step_grid(0.0, 4.0, 6.0, 0.75), 0, {{0.0, 6.0}, {4.0, 6.0}, {8.0, 6.0}}},
      {"a pair swung past the bar line plays straight", make_step_grid(0.0, 3.0, 2.0, 0.75), 0,
       {{0.0, 2.0}, {2.0, 2.0}, {3.0, 2.0}}},
      {"a pair swung short of the bar line swings", make_step_grid(0.0, 3.0, 2.0, 0.6), 0,
       {{0.0, 2.4}, {2.4, 1.6}, {3.0, 2.4}}},
      {"steps before the origin", make_step_grid(1.0, 4.0, 0.25, 0.5), -17,
       {{-3.25, 0.25}, {-3.0, 0.25}, {-2.75, 0.25}}},
      {"swung steps before the origin", make_step_grid(0.0, 4.0, 0.25, 0.6), -2, {{-0.5, 0.3}, {-0.2, 0.2}, {0.0, 0.3}}},
  };
  for (const StepGridCase& c : cases) {
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const std::int64_t n = c.first + static_cast<std::int64_t>(i);
      const StepTime got = c.grid.step_time(n);
      // Sums such as 0.3 + 0.2 are not exact in binary, hence a tolerance instead of equality.
      EXPECT_NEAR(got.start, c.want[i].start, 1e-12) << c.name << ", step " << n;
      EXPECT_NEAR(got.length, c.want[i].length, 1e-12) << c.name << ", step " << n;
    }
  }
}

TEST(StepGrid, ExtremeStepNumbersAndBadGridsStayDefined) {
  StepGrid grid = make_step_grid(0.0, 4.0, 0.25, 0.5);
  EXPECT_EQ(grid.step_time(std::numeric_limits<std::int64_t>::min()).length, 0.25);
  EXPECT_EQ(grid.step_time(std::numeric_limits<std::int64_t>::max()).length, 0.25);
  grid.per_bar = 0;  // counts as one step per bar
  // With one step per bar, step 3 is the start of bar 3: 3 * 4.0 beats.
  EXPECT_EQ(grid.step_time(3).start, 12.0);
}

}  // namespace
}  // namespace pellam
