/*
 * Checks the table of rhythms, the choice of an entry by the pattern control, and the conversion
 * of a window of beats into strikes with frame offsets. A beat holds four sixteenths, and
 * sixteenth 0 is step 1 of the pattern, so beat 3 is where the twelve-step Waltz starts again.
 * Most window tests use the Waltz, whose 14 strikes per round can be counted by hand. A window
 * takes in its start but not its end, which lets consecutive blocks share a boundary without
 * losing or doubling a strike.
 */
#include "engine/src/models/kits/spark/spark_patterns.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// The pattern is an index from 0, and the beats from start to end are spread evenly over the
// frames. The events are copied out because the buffer that holds them ends with this call.
std::vector<KitEvent> spark_events(std::size_t pattern, double start, double end, std::size_t frames,
                                   double accent = 1.5) {
  KitEvents events;
  spark_pattern_events(kSparkPatterns[pattern], start, end, frames, accent, events);
  return {events.view().begin(), events.view().end()};
}

// The steps 1 to 32 a set holds.
std::vector<std::int64_t> spark_listed(SparkSteps set) {
  std::vector<std::int64_t> steps;
  // Goes on to 32 although no pattern is longer than 16 steps, so a stray step set beyond a
  // pattern's end would show up in the comparison.
  for (std::int64_t s = 1; s <= 32; ++s) {
    if (spark_has_step(set, s)) steps.push_back(s);
  }
  return steps;
}

TEST(SparkPatterns, TheTableHoldsTheRhythms) {
  struct Row {
    std::size_t number;
    std::string_view name;
    std::int64_t length;
    std::vector<std::int64_t> bass, snare, rim, clap, accents;
  };
  const std::vector<std::int64_t> evens{2, 4, 6, 8, 10, 12, 14, 16};
  // Twelve of the rhythms are spelled out step by step; for the others only the name and the
  // length are checked, further down.
  const Row rows[] = {
      {1, "WALTZ", 12, {1, 5, 9}, {5, 9}, {3, 7, 11}, {2, 4, 6, 8, 10, 12}, {1}},
      {2, "SHUFFLE", 16, {1, 7, 10}, {5, 13}, {3, 11}, evens, {13}},
      {6, "TANGO", 16, {1, 8, 11}, {4, 12}, {3, 7}, {2, 6, 10, 14}, {8}},
      {8, "ENKA", 16, {1, 8}, {1, 5, 9, 13}, {3, 11}, evens, {1, 9}},
      {9, "BOSSA NOVA", 16, {1, 7, 11}, {4, 12}, {2, 6, 10, 14}, {3, 5, 9, 13, 15}, {1}},
      {10, "SAMBA", 16, {1, 7, 11}, {3, 7, 11, 15}, {2, 6, 10, 14}, {4, 8, 12, 16}, {1, 11}},
      {14, "RHUMBA", 16, {1, 8}, {3, 10, 13}, {6, 11}, evens, {1, 13}},
      {15, "ROCK-1", 16, {1, 8}, {5, 13}, {4, 12}, {2, 6, 10, 14}, {5, 13}},
      {18, "ROCK-4", 16, {1, 8, 11}, {4, 12}, {3, 7, 15}, evens, {8}},
      {19, "DISCO-1", 16, {1, 8}, {5, 13}, {4, 12}, {2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15, 16}, {1}},
      {20, "DISCO-2", 16, {1, 4, 8, 12}, {5, 13}, {2, 6, 10, 14}, {3, 7, 11, 15}, {1, 9}},
      {21, "FILL IN", 16, {1, 7, 13}, {4, 8, 12, 16}, {2, 6, 10, 14}, {3, 5, 9, 11, 15}, {13, 16}},
  };
  for (const Row& row : rows) {
    // The number counts from 1, as the pattern control does, hence the minus one.
    const SparkPattern& p = kSparkPatterns[row.number - 1];
    EXPECT_EQ(p.name, row.name) << row.number;
    EXPECT_EQ(p.length, row.length) << row.number;
    // The lanes follow the order of the kit's output rows: bass, snare, rim, clap.
    EXPECT_EQ(spark_listed(p.lanes[0]), row.bass) << row.name;
    EXPECT_EQ(spark_listed(p.lanes[1]), row.snare) << row.name;
    EXPECT_EQ(spark_listed(p.lanes[2]), row.rim) << row.name;
    EXPECT_EQ(spark_listed(p.lanes[3]), row.clap) << row.name;
    EXPECT_EQ(spark_listed(p.accents), row.accents) << row.name;
  }
  const std::string_view names[] = {"WALTZ",   "SHUFFLE", "SLOW ROCK", "SWING",      "FOX TROT", "TANGO",
                                    "BOOGIE",  "ENKA",    "BOSSA NOVA", "SAMBA",     "MAMBO",    "CHA CHA",
                                    "BEGUINE", "RHUMBA",  "ROCK-1",    "ROCK-2",     "ROCK-3",   "ROCK-4",
                                    "DISCO-1", "DISCO-2", "FILL IN"};
  ASSERT_EQ(kSparkPatterns.size(), 21U);
  for (std::size_t i = 0; i < 21; ++i) {
    EXPECT_EQ(kSparkPatterns[i].name, names[i]) << i;
    // Entry 0, the Waltz, is the only one with a length other than 16.
    if (i > 0) {
      EXPECT_EQ(kSparkPatterns[i].length, 16) << i;
    }
  }
}

TEST(SparkPatterns, ThePatternNumberSelectsAnEntry) {
  struct Case {
    double pattern;
    std::size_t index;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The value is rounded to the nearest number, halves upwards, and held to 1 to 21 before
  // becoming an index: 1.49 gives entry 0, 1.5 gives entry 1, and 22 or infinity gives entry 20.
  // NaN falls to the first entry.
  const Case cases[] = {{1, 0},    {0, 0},     {nan, 0},   {-inf, 0}, {-1e300, 0}, {1.49, 0}, {1.5, 1},
                        {2, 1},    {20.5, 20}, {21, 20},   {22, 20},  {1e300, 20}, {inf, 20}, {-0.5, 0}};
  for (const Case& c : cases) EXPECT_EQ(spark_pattern_index(c.pattern), c.index) << c.pattern;
}

TEST(SparkPatterns, TheWaltzOverFourBeats) {
  // Beats 0 to 3 at 1,200 frames: a sixteenth each 100 frames.
  const std::vector<KitEvent> events = spark_events(0, 0.0, 3.0, 1200, 1.5);
  struct Strike {
    std::uint64_t sixteenth, row;
  };
  // Strikes come in order of time, and those on the same sixteenth in order of row, as at
  // sixteenth 4 with the bass before the snare.
  const Strike want[] = {{0, 0}, {1, 3}, {2, 2}, {3, 3},  {4, 0},  {4, 1},  {5, 3}, {6, 2},
                         {7, 3}, {8, 0}, {8, 1}, {9, 3},  {10, 2}, {11, 3}};
  ASSERT_EQ(events.size(), std::size(want));
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Three beats are twelve sixteenths over 1,200 frames, so sixteenth 7 is at frame 700.
    EXPECT_EQ(events[i].offset, 100 * want[i].sixteenth) << i;
    EXPECT_EQ(events[i].row, want[i].row) << i;
    // The accent is a multiplier carried by the event; a strike on an unaccented step carries 1.
    EXPECT_EQ(events[i].value, want[i].sixteenth == 0 ? 1.5 : 1.0) << i;
  }
  // It repeats from sixteenth 12, accent and all.
  const std::vector<KitEvent> again = spark_events(0, 3.0, 6.0, 1200, 1.5);
  // The second round must match in its offsets too, since they are counted from the window's start
  // and not from the clock's.
  ASSERT_EQ(again.size(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(again[i].offset, events[i].offset) << i;
    EXPECT_EQ(again[i].row, events[i].row) << i;
    EXPECT_EQ(again[i].value, events[i].value) << i;
  }
  // Before the clock's start the steps count back from the pattern's end.
  const std::vector<KitEvent> early = spark_events(0, -0.25, 0.0, 100);
  // Beat -0.25 is sixteenth -1, which has to wrap to step 12; a plain remainder in C++ would be
  // negative there.
  ASSERT_EQ(early.size(), 1U);
  EXPECT_EQ(early[0].row, 3U);  // step 12's clap
}

TEST(SparkPatterns, EachSixteenthFallsInOneWindow) {
  // Between two sixteenths the earlier is not struck again; one on the
  // window's start is at its first frame; one on its end is the next's.
  const std::vector<KitEvent> between = spark_events(0, 0.1, 0.6, 500);
  ASSERT_EQ(between.size(), 2U);  // sixteenths 1 and 2
  EXPECT_EQ(between[0].row, 3U);
  // Half a beat over 500 frames is 0.001 beat a frame, which puts this strike near frame 150. The
  // expected value repeats the division so that floating-point rounding before the floor comes out
  // alike.
  EXPECT_EQ(between[0].offset, static_cast<std::uint64_t>(std::floor((0.25 - 0.1) / (0.5 / 500))));
  EXPECT_EQ(between[1].row, 2U);
  EXPECT_EQ(between[1].offset, static_cast<std::uint64_t>(std::floor((0.5 - 0.1) / (0.5 / 500))));
  const std::vector<KitEvent> on_start = spark_events(0, 0.25, 0.5, 100);
  ASSERT_EQ(on_start.size(), 1U);
  EXPECT_EQ(on_start[0].offset, 0U);
  EXPECT_EQ(on_start[0].row, 3U);
  // Split anywhere, contiguous windows strike every sixteenth once.
  const double cuts[] = {0.0, 0.13, 0.25, 0.26, 0.9, 1.0, 1.7, 3.0};
  std::size_t total = 0;
  // Some cuts, such as 0.25 and 1.0, lie right on a sixteenth and others between two, so both
  // kinds of boundary are crossed.
  for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) total += spark_events(0, cuts[i], cuts[i + 1], 64).size();
  EXPECT_EQ(total, 14U);
  // A pattern strike past the block lands on its last frame.
  const std::vector<KitEvent> one = spark_events(0, 0.0, 1.0, 1);
  // Sixteenths 0 to 3 with one strike each, all pressed into the block's single frame.
  ASSERT_EQ(one.size(), 4U);
  for (const KitEvent& e : one) EXPECT_EQ(e.offset, 0U);
}

TEST(SparkPatterns, EmptyAndExtremeWindows) {
  // An empty window, one that runs backwards and a block without frames each give no strikes, as
  // there is no frame to place one on.
  EXPECT_TRUE(spark_events(0, 1.0, 1.0, 100).empty());
  EXPECT_TRUE(spark_events(0, 2.0, 1.0, 100).empty());
  EXPECT_TRUE(spark_events(0, 0.0, 1.0, 0).empty());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(spark_events(0, nan, 1.0, 100).empty());
  EXPECT_TRUE(spark_events(0, 0.0, nan, 100).empty());
  // Beats past every count stay within the events' room and the block.
  for (const auto& [start, end] : std::initializer_list<std::pair<double, double>>{
           {1e300, 2e300}, {-1e300, 0.0}, {0.0, 1e12}, {-inf, inf}, {9.3e18, 9.4e18}}) {
    // These beats go past what a 64-bit count can hold (9.3e18 is above its largest value, about
    // 9.22e18) or span trillions of sixteenths. The test asks only that the call returns and keeps
    // its bounds, not which strikes it picks.
    const std::vector<KitEvent> events = spark_events(20, start, end, 4096);
    EXPECT_LE(events.size(), kKitMaxEvents) << start;
    for (const KitEvent& e : events) EXPECT_LT(e.offset, 4096U) << start;
  }
}

}  // namespace
}  // namespace engine
