// The step player the pattern kits share: where steps land in a block, and
// that each plays once across blocks.

#include "engine/src/models/kits/runtime/kit_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace engine {
namespace {

std::vector<std::pair<std::uint64_t, std::int64_t>> steps_of(const KitSteps& steps) {
  std::vector<std::pair<std::uint64_t, std::int64_t>> out;
  for (const KitStep& s : steps.view()) out.emplace_back(s.offset, s.step);
  return out;
}

using Pairs = std::vector<std::pair<std::uint64_t, std::int64_t>>;

TEST(KitSteps, AFirstWindowPlaysTheStepThatHoldsItsStartAtOnceAndALateOddStepWaits) {
  struct Case {
    const char* what;
    KitStepGrid grid;
    double start, end;
    Pairs expected;
  };
  // 200 frames over 0.2 beats: a frame is 0.001 beat.
  const Case cases[] = {
      {"sixteenths", {4.0, 0.0}, 0.1, 0.3, {{0, 0}, {150, 1}}},
      {"shuffled: step 1 at 0.3333 waits", {4.0, 1.0 / 3.0}, 0.1, 0.3, {{0, 0}}},
      {"eighths", {2.0, 0.0}, 0.4, 0.6, {{0, 0}, {100, 1}}},
      // Step 1 falls at (1 + 0.35) / 2 = 0.675 beat, 75 frames in.
      {"eighths swung by 0.35 of a step", {2.0, 0.35}, 0.6, 0.8, {{75, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitStepClock clock;
    KitSteps steps;
    kit_schedule_steps(clock, c.start, c.end, 200, c.grid, steps);
    EXPECT_EQ(steps_of(steps), c.expected);
    EXPECT_EQ(clock.window_end, c.end);
  }
}

TEST(KitSteps, ContiguousBlocksPlayEveryStepOnceAndAJumpStartsAgain) {
  KitStepClock clock;
  KitSteps steps;
  std::vector<std::int64_t> played;
  const double block = 0.0625;  // a quarter of a sixteenth
  for (int i = 0; i < 64; ++i) {
    kit_schedule_steps(clock, i * block, (i + 1) * block, 64, {4.0, 1.0 / 3.0}, steps);
    for (const KitStep& s : steps.view()) played.push_back(s.step);
  }
  std::vector<std::int64_t> every(16);
  for (std::int64_t n = 0; n < 16; ++n) every[static_cast<std::size_t>(n)] = n;
  EXPECT_EQ(played, every);

  struct Jump {
    const char* what;
    double start;
    std::int64_t first;
  };
  // The last window ended at beat 4 (step 15 played).
  for (const Jump& j : {Jump{"half a beat late: continues", 4.5, 16}, Jump{"a beat and a half: restarts", 5.5, 22},
                        Jump{"back: restarts", 1.0, 4}}) {
    SCOPED_TRACE(j.what);
    KitStepClock at = {15, 4.0};
    kit_schedule_steps(at, j.start, j.start + 0.25, 100, {}, steps);
    ASSERT_FALSE(steps.view().empty());
    EXPECT_EQ(steps.view().front().step, j.first);
    EXPECT_EQ(steps.view().front().offset, 0u);
  }
}

TEST(KitSteps, AStepStrikesOnTheSameFrameWhateverTheBlockSize) {
  // The engine's clock sums each block's beats, so a window's edges carry
  // rounding that depends on the block size; a step due on a frame's first
  // instant once struck a frame early at some sizes (frame 5999 for 6000).
  // Step n is due at n × 60 × rate / (4 × tempo) samples, on the frame that
  // holds that instant.
  const struct {
    double rate;
    double tempo;
  } clocks[] = {{48000.0, 120.0}, {44100.0, 120.0}, {48000.0, 90.0}, {96000.0, 137.0}};
  for (const auto& c : clocks) {
    const double beats_per_frame = c.tempo / 60.0 / c.rate;
    const double frames_per_step = 60.0 * c.rate / (4.0 * c.tempo);
    for (const std::size_t block : {32u, 100u, 256u, 513u, 1024u, 2048u, 4096u}) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.tempo << " bpm, " << block << "-frame blocks");
      KitStepClock clock;
      KitSteps steps;
      double beat = 0.0;
      std::int64_t expected = 0;
      for (std::size_t at = 0; at < static_cast<std::size_t>(2.0 * c.rate); at += block) {
        const double end = beat + static_cast<double>(block) * beats_per_frame;
        kit_schedule_steps(clock, beat, end, block, {}, steps);
        for (const KitStep& s : steps.view()) {
          ASSERT_EQ(s.step, expected);
          const double due = std::floor(static_cast<double>(expected) * frames_per_step);
          EXPECT_EQ(at + s.offset, static_cast<std::uint64_t>(due)) << "step " << s.step;
          ++expected;
        }
        beat = end;
      }
      EXPECT_GT(expected, 8);
    }
  }
}

TEST(KitSteps, ALateOddStepKeepsItsFrameAndAnEmptyOrEndlessWindowStaysBounded) {
  // Steps 0..3 over one beat of 1024 frames, odd ones half a step late.
  KitStepClock clock;
  KitSteps steps;
  kit_schedule_steps(clock, 0.0, 1.0, 1024, {4.0, 0.5}, steps);
  EXPECT_EQ(steps_of(steps), (Pairs{{0, 0}, {384, 1}, {512, 2}, {896, 3}}));

  const KitStepClock before = {7, 2.0};
  KitStepClock still = before;
  kit_schedule_steps(still, 2.0, 2.0, 100, {}, steps);  // empty window
  EXPECT_TRUE(steps.view().empty());
  kit_schedule_steps(still, 2.0, 3.0, 0, {}, steps);  // no frames
  EXPECT_TRUE(steps.view().empty());
  EXPECT_EQ(still.last_step, before.last_step);
  EXPECT_EQ(still.window_end, before.window_end);

  // A host beat far beyond any song: the walk stops at the room and at the
  // largest count, never wrapping.
  KitStepClock far;
  kit_schedule_steps(far, 1e300, std::numeric_limits<double>::infinity(), 4096, {}, steps);
  EXPECT_LE(steps.view().size(), kKitMaxEvents);
  KitStepClock top = {std::numeric_limits<std::int64_t>::max(), 10.0};
  kit_schedule_steps(top, 10.0, 11.0, 100, {}, steps);
  EXPECT_TRUE(steps.view().empty());
}

}  // namespace
}  // namespace engine
