#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/kits/pads/pads.h"
#include "engine/src/models/kits/pads/tests/pads_test_design.h"

namespace engine {
namespace {

struct PadsStrike {
  std::uint64_t offset;
  std::uint64_t row;
  bool operator==(const PadsStrike&) const = default;
};

// The pattern player alone over windows of the clock.
struct PadsPlayer {
  explicit PadsPlayer(std::initializer_list<std::pair<std::string, double>> values = {})
      : settings(pads_settings(test::pads_test_design(values), {})) {}
  std::vector<PadsStrike> play(double b0, double b1, std::size_t frames, bool running = true) {
    pads_pattern_events(state, settings, stored, KitWindow{running ? 1U : 0U, b0, b1}, frames, events);
    std::vector<PadsStrike> out;
    for (const KitEvent& e : events.view()) out.push_back({e.offset, e.row});
    return out;
  }
  PadsState state;
  PadsSettings settings;
  std::vector<StoredStep> stored;
  KitEvents events;
};

using PadsStrikes = std::vector<PadsStrike>;

TEST(PadsPattern, StepBeatsFallLateOnTheOddSixteenthsBySwing) {
  EXPECT_EQ(pads_step_beat(0, 0.75), 0.0);
  EXPECT_EQ(pads_step_beat(1, 0.75), 0.375);
  EXPECT_EQ(pads_step_beat(2, 0.75), 0.5);
  EXPECT_EQ(pads_step_beat(3, 0.75), 0.875);
  EXPECT_EQ(pads_step_beat(3, 0.5), 0.75);
  EXPECT_EQ(pads_step_beat(-1, 0.75), -0.125);
}

TEST(PadsPattern, PatternOneStrikesItsRowsAtTheirFrames) {
  PadsPlayer player({{"pattern", 1}});
  // Two beats over 2,048 frames: 512 frames a half beat.
  EXPECT_EQ(player.play(0.0, 2.0, 2048),
            (PadsStrikes{{0, 0}, {0, 4}, {512, 4}, {1024, 0}, {1024, 1}, {1024, 4}, {1536, 4}}));
  EXPECT_TRUE(player.state.sequencer);
  EXPECT_EQ(player.state.last_step, 7);
  // The swing moves the odd steps only; pattern 7 has them.
  PadsPlayer swung({{"pattern", 7}, {"swing", 0.75}});
  EXPECT_EQ(swung.play(0.0, 2.0, 2048), (PadsStrikes{{384, 4}, {896, 0}, {1024, 1}, {1536, 4}}));
}

TEST(PadsPattern, AFreshWindowTakesAStepWithinTheTolerance) {
  for (const double past : {0.0, 1e-10}) {
    PadsPlayer player({{"pattern", 1}});
    EXPECT_EQ(player.play(0.5 + past, 0.6, 100), (PadsStrikes{{0, 4}})) << past;
  }
  PadsPlayer late({{"pattern", 1}});
  EXPECT_TRUE(late.play(0.5 + 1e-8, 0.6, 100).empty());
  EXPECT_FALSE(late.state.sequencer);
}

TEST(PadsPattern, ContiguousBlocksStrikeEachStepOnce) {
  for (const double swing : {0.5, 0.6, 0.75}) {
    PadsPlayer player({{"pattern", 8}, {"swing", swing}});
    std::size_t strikes = 0;
    for (int i = 0; i < 1024; ++i) strikes += player.play(i / 128.0, (i + 1) / 128.0, 64).size();
    // Eight beats, 32 sixteenths: pattern 8 strikes 3 + 2 + 3 + 2 + 3 + 2 + 3 + 4 rows in 16.
    EXPECT_EQ(strikes, 2U * 22U) << swing;
    EXPECT_EQ(player.state.last_step, 31) << swing;
  }
}

TEST(PadsPattern, ARewindRestartsAndAJumpStartsAfreshWhereTheWindowIs) {
  PadsPlayer player({{"pattern", 1}});
  (void)player.play(0.0, 1.01, 1010);
  EXPECT_EQ(player.state.last_step, 4);
  // Back at the last step's beat: it plays again.
  EXPECT_EQ(player.play(1.0, 1.02, 20), (PadsStrikes{{0, 0}, {0, 1}, {0, 4}}));
  // Back before it: from the window's start.
  EXPECT_EQ(player.play(0.0, 0.01, 10), (PadsStrikes{{0, 0}, {0, 4}}));
  EXPECT_EQ(player.state.last_step, 0);
  // Within a beat of the last step the player catches up on the steps it
  // missed (step 2's hat, at the window's start)...
  EXPECT_EQ(player.play(0.9, 0.95, 50), (PadsStrikes{{0, 4}}));
  EXPECT_EQ(player.state.last_step, 3);
  // ...but further on it starts afresh there instead of striking every
  // sixteenth it skipped.
  EXPECT_TRUE(player.play(2.28125, 2.3125, 32).empty());
  EXPECT_FALSE(player.state.sequencer);
  EXPECT_EQ(player.play(2.3125, 2.625, 320), (PadsStrikes{{192, 4}}));
  EXPECT_EQ(player.state.last_step, 10);
}

TEST(PadsPattern, TheSourceTheClockAndAnEmptyWindowStrikeNothing) {
  struct Case {
    double source;
    bool running;
    double b0, b1;
    std::size_t frames;
  };
  const Case cases[] = {{1.0, true, 0.0, 1.0, 100}, {1.5, true, 0.0, 1.0, 100}, {2.0, false, 0.0, 1.0, 100},
                        {3.0, true, 0.5, 0.5, 100}, {3.0, true, 0.6, 0.5, 100}, {2.0, true, 0.0, 1.0, 0}};
  for (const Case& c : cases) {
    PadsPlayer player({{"pattern", 1}, {"source", c.source}});
    (void)player.play(0.0, 0.1, 10);
    player.state.sequencer = true;
    EXPECT_TRUE(player.play(c.b0, c.b1, c.frames, c.running).empty()) << c.source;
    EXPECT_FALSE(player.state.sequencer) << c.source;
  }
  PadsPlayer both({{"pattern", 1}, {"source", 1.6}});
  EXPECT_FALSE(both.play(0.0, 0.1, 10).empty());
}

TEST(PadsPattern, StoredStepsPlayTheirNotesInPlaceOfThePattern) {
  for (const double pattern : {1.0, 5.0}) {
    PadsPlayer player({{"pattern", pattern}});
    player.stored = {{36}, {60}, {42.4}};
    // Six steps over 1.5 beats, 1,536 frames: 256 frames a step; the three
    // stored steps wrap.
    EXPECT_EQ(player.play(0.0, 1.5, 1536), (PadsStrikes{{0, 0}, {512, 4}, {768, 0}, {1280, 4}})) << pattern;
  }
  PadsPlayer silent;
  silent.stored = {{60}, {60}};
  EXPECT_TRUE(silent.play(0.0, 4.0, 1000).empty());
  EXPECT_EQ(silent.state.last_step, 15);  // the steps still run
}

}  // namespace
}  // namespace engine
