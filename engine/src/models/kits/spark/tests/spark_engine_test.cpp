/*
 * Plays the Spark kit through a complete engine and checks which rows are struck, when, how loudly
 * and for how long. Strikes come from two sources, notes sent by hand and the built-in pattern,
 * and both end up in one voice pool whose trigger_count and voices the tests read back. The
 * pattern strikes only once restart_clock has run, so tests about notes alone leave the clock
 * untouched. Timing is checked in the rendered channels as well as in the pool, since a strike
 * counted there could still sound late or not at all.
 */
#include "engine/src/models/kits/spark/spark.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/kits/spark/tests/spark_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/kit_engine_rig.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kSparkEngineRate = 48000.0;
// At 120 bpm and 48 kHz a sixteenth is 6,000 frames.
constexpr std::size_t kSparkSixteenth = 6000;

// The rate defaults to 48 kHz; a test can pass a lower one to push the voices' pitches and filter
// corners against their upper limit of 0.45 times the rate.
struct SparkRig : test::KitEngineRig<SparkModel> {
  explicit SparkRig(const EngineDesign& design, double host_rate = kSparkEngineRate)
      : KitEngineRig(design, host_rate) {}
};

TEST(SparkEngine, NotesStrikeTheirRows) {
  struct Case {
    double note;
    std::optional<std::size_t> row;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A note strikes the row whose note is less than half a semitone away: 35.6 and 36.4 reach 36,
  // and 38.6 reaches 39. Exactly halfway, 36.5 strikes nothing, although both 36 and 37 have rows.
  // NaN and huge values must also come back as no row.
  const Case cases[] = {{36, 0},   {38, 1},   {37, 2},   {39, 3},  {36.4, 0}, {36.5, std::nullopt},
                        {35.6, 0}, {37.49, 2}, {38.6, 3}, {40, std::nullopt}, {60, std::nullopt},
                        {nan, std::nullopt}, {1e300, std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(spark_voice_for_note(c.note), c.row) << c.note;
    SparkRig rig(test::spark_test_design());
    rig.on(c.note);
    // Checked on the engine too, so that a note without a row leaves the pool empty instead of
    // striking some default voice.
    EXPECT_EQ(rig.rows(), c.row ? std::vector<std::size_t>{*c.row} : std::vector<std::size_t>{}) << c.note;
    if (c.row) {
      // A note strikes with multiplier 1 at the host's rate.
      const KitVoice& voice = rig.state().pool.voices.front();
      EXPECT_EQ(voice.params.level, kSparkVoiceTable[*c.row].gain) << c.note;
      EXPECT_EQ(voice.sample_rate, kSparkEngineRate);
    }
  }
}

TEST(SparkEngine, TheInstantiatedFixtureStrikesItsVoices) {
  SparkRig rig(test::instantiate_fixture(test::read_design_fixture("spark")));
  ASSERT_TRUE(EngineTestAccess::plays<SparkModel>(rig.engine));
  rig.on(36);
  rig.on(39);
  EXPECT_EQ(rig.rows(), (std::vector<std::size_t>{0, 3}));
  rig.render(2048);
  EXPECT_GT(*std::ranges::max_element(rig.left), 0.01F);
}

TEST(SparkEngine, EachVoiceEndsByItsFinishedTest) {
  for (const double out_decay : {0.0, 4.0, 10.0}) {
    for (std::size_t r = 0; r < kSparkVoiceCount; ++r) {
      SparkRig rig(test::spark_test_design({{"out_decay", out_decay}}));
      rig.on(test::kSparkTestNotes[r]);
      // The time after which kit_done_decay lets a voice go: a bass at its own decay of 0.1 s ends
      // at 0.1 × 1.3 + 0.05 = 0.18 s.
      const double ends = rig.state().pool.voices.at(0).params.decay * 1.3 + 0.05;
      const double t = rig.seconds_until_silent();
      EXPECT_GE(t, ends) << r;
      // The end may be seen up to one 256-frame block late, about 5.3 ms at 48 kHz; the last term
      // only absorbs rounding.
      EXPECT_LT(t, ends + 256.0 / kSparkEngineRate + 1e-9) << r;
    }
  }
}

TEST(SparkEngine, ThePatternStrikesEachRowAtItsSixteenth) {
  // The shortest falls, so every strike starts after silence in its row.
  SparkRig rig(test::spark_test_design({{"pattern", 1}, {"out_decay", 0}}));
  // Puts the clock at its start, so that sixteenth 0 falls on the first rendered frame and frame
  // numbers can be compared with multiples of 6,000.
  rig.engine.restart_clock(kSparkEngineRate);
  // Sixteenths per row, counted from 0, whereas the pattern table counts its steps from 1: the
  // bass on steps 1, 5 and 9 is 0, 4 and 8 here.
  const std::vector<std::size_t> waltz[4] = {{0, 4, 8}, {4, 8}, {2, 6, 10}, {1, 3, 5, 7, 9, 11}};
  std::vector<std::pair<std::size_t, std::size_t>> onsets;  // (frame, row)
  // An onset: a frame above the silence level after a silent stretch (a
  // voice's tail falls below the level long before its row's next strike).
  constexpr std::size_t kQuiet = 200;
  // Starting at the full quiet count lets a strike on the very first frame register as an onset.
  std::vector<std::size_t> quiet(kSparkVoiceCount, kQuiet);
  std::size_t frame = 0;
  // Fourteen sixteenths run past the Waltz's twelve steps, so the wrap to the first step is
  // covered. Whole blocks carry the render to frame 84,224, which takes in sixteenth 14 at frame
  // 84,000 as well.
  for (std::size_t block = 0; frame < 14 * kSparkSixteenth; ++block) {
    const std::uint64_t before = rig.state().pool.trigger_count;
    rig.render(256);
    const std::uint64_t struck = rig.state().pool.trigger_count - before;
    std::size_t found = 0;
    for (std::size_t r = 0; r < kSparkVoiceCount; ++r) {
      const std::span<const float> ch = rig.channel(r);
      for (std::size_t f = 0; f < ch.size(); ++f) {
        if (std::abs(ch[f]) <= 1e-4F) {
          ++quiet[r];
          continue;
        }
        // Only 200 quiet frames in a row, about 4.2 ms, arm the next onset, so a brief pass
        // through zero within a sounding strike is not counted as a new one.
        if (quiet[r] >= kQuiet) {
          onsets.emplace_back(frame + f, r);
          ++found;
        }
        quiet[r] = 0;
      }
    }
    // Ties sound to bookkeeping block by block: a strike the pool counted but nobody can hear, or
    // a sound without a strike, fails here with its block number.
    EXPECT_EQ(found, struck) << block;
    frame += 256;
  }
  std::vector<std::pair<std::size_t, std::size_t>> want;
  // Bounded by the frames really rendered and not by the fourteen asked for, so the extra
  // sixteenth in the last block is expected too.
  for (std::size_t j = 0; j * kSparkSixteenth < frame; ++j) {
    for (std::size_t r = 0; r < kSparkVoiceCount; ++r) {
      if (std::ranges::find(waltz[r], j % 12) != waltz[r].end()) want.emplace_back(j * kSparkSixteenth, r);
    }
  }
  // Onsets were gathered row by row within a block, while the expected list runs by frame and then
  // by row.
  std::ranges::sort(onsets);
  ASSERT_EQ(onsets.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // A voice may start at or near zero, so its first frame above the silence level can come
    // slightly after the strike itself.
    EXPECT_NEAR(static_cast<double>(onsets[i].first), static_cast<double>(want[i].first), 2.0) << i;
    EXPECT_EQ(onsets[i].second, want[i].second) << i;
  }
}

TEST(SparkEngine, AccentedStepsStrikeHarder) {
  struct Case {
    double accent;
    double level;
  };
  // The Waltz accents its first sixteenth, a bass strike.
  for (const Case c : {Case{5, 0.4 * 1.5}, Case{10, 0.8}, Case{0, 0.4}}) {
    SparkRig rig(test::spark_test_design({{"pattern", 1}, {"accent", c.accent}}));
    rig.engine.restart_clock(kSparkEngineRate);
    rig.render(256);
    // The first 256 frames hold sixteenth 0 alone, as the next one is at frame 6,000.
    ASSERT_EQ(rig.rows(), std::vector<std::size_t>{0});
    EXPECT_DOUBLE_EQ(rig.state().pool.voices[0].params.level, c.level) << c.accent;
    // Struck before any note, at the host's rate.
    EXPECT_EQ(rig.state().pool.voices[0].sample_rate, kSparkEngineRate);
    // The next strike, the clap on sixteenth 1, is not accented.
    while (rig.state().pool.trigger_count < 2) rig.render(256);
    // New strikes go to the back of the pool, so the last voice is the one that ended the loop.
    EXPECT_EQ(rig.state().pool.voices.back().row, 3U);
    EXPECT_DOUBLE_EQ(rig.state().pool.voices.back().params.level, 0.4) << c.accent;
  }
}

TEST(SparkEngine, AStoppedClockStrikesNothingWhileVoicesDecay) {
  SparkRig rig(test::spark_test_design({{"out_decay", 10}}));
  rig.render(4096);
  // Rendering without restart_clock must not set the pattern going.
  EXPECT_EQ(rig.state().pool.trigger_count, 0U);
  rig.engine.restart_clock(kSparkEngineRate);
  rig.render(256);
  EXPECT_EQ(rig.state().pool.trigger_count, 1U);
  rig.engine.stop_sequencer();
  rig.on(38);
  bool sounding = false;
  for (int block = 0; block < 100; ++block) {
    rig.render(256);
    // Looks only past block 10, about 59 ms in, so that the sound found belongs to voices still
    // decaying after the stop and not just to their attack.
    sounding = sounding || (block > 10 && std::ranges::any_of(rig.left, [](float y) { return y != 0.0F; }));
  }
  EXPECT_TRUE(sounding);
  // One strike from the pattern and one from the note. The 100 blocks cover more than four
  // sixteenths, so a clock still running would have added others.
  EXPECT_EQ(rig.state().pool.trigger_count, 2U);
}

TEST(SparkEngine, EveryRenderStaysFiniteAndWithinFullScale) {
  // At 400 Hz the limit on pitches and corners is 180 Hz, below several of the voices' lower
  // bounds.
  for (const double rate : {kSparkEngineRate, 400.0}) {
    SparkRig rig(test::spark_test_design({{"accent", 10}, {"pattern", 19}, {"out_decay", 10}, {"out_tone", 10}}),
                 rate);
    rig.engine.restart_clock(rate);
    for (int pass = 0; pass < 3; ++pass) {
      for (int round = 0; round < 3; ++round) {
        for (const double note : test::kSparkTestNotes) rig.on(note);
      }
      // Alternating two unlike block lengths moves the sixteenths to changing offsets within their
      // blocks. The three passes make 36,540 frames, just over six sixteenths at 48 kHz.
      for (int block = 0; block < 40; ++block) rig.render(block % 2 == 0 ? 512 : 97);
    }
    EXPECT_LE(rig.state().pool.voices.size(), kKitMaxVoices);
    EXPECT_EQ(rig.state().pool.meter, rig.state().pool.peak);
    // The passes send 3 × 3 × 4 = 36 notes, so anything above that came from the pattern.
    EXPECT_GT(rig.state().pool.trigger_count, 36U) << rate;
  }
}

TEST(SparkEngine, StrikesPatternsAndRendersAllocateNothing) {
  EngineDesign design = test::spark_test_design({{"pattern", 19}});
  // The design holds a value of every control, as a saved one does.
  for (const Control& control : design.controls) {
    design.document.controls[std::string(control.name)] = control.default_value;
  }
  Engine engine(design);
  engine.prepare(kSparkEngineRate);
  // The first move of a panel knob sets up the command path once; the
  // steady state starts after it.
  engine.set_value(engine.bind_value("voice_bass"), 10.0, "test");
  // Built before the counting starts, because the vector itself allocates.
  const std::vector<double> keys(std::begin(test::kSparkTestNotes), std::end(test::kSparkTestNotes));
  test::expect_control_sweep_allocates_nothing(engine, design, keys, kSparkEngineRate);
  engine.restart_clock(kSparkEngineRate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  engine.render(left, right);
  SparkKit& state = EngineTestAccess::state<SparkModel>(engine);
  // Taken after the sweep and the first render, whose strikes must not count towards the total
  // below.
  const std::uint64_t before = state.pool.trigger_count;
  {
    // The two counters live only in this scope, which keeps the set-up above out of their counts.
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    for (int pass = 0; pass < 4; ++pass) {
      // Past the cap, choking every row's sounding voice.
      for (int round = 0; round < 10; ++round) {
        for (const double key : keys) (void)engine.note_on(key, kSparkEngineRate, false);
      }
      // The pattern strikes over the blocks.
      for (int block = 0; block < 60; ++block) engine.render(left, right);
    }
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
  EXPECT_LE(state.pool.voices.size(), kKitMaxVoices);
  // 160 notes and, over 240 blocks (ten sixteenths), the pattern's.
  EXPECT_GT(state.pool.trigger_count - before, 160U + 5U);
}

TEST(SparkEngine, TheCapDropsTheOldestStrike) {
  SparkRig rig(test::spark_test_design());
  // Cycles through the rows and makes one strike more than the pool holds.
  for (int k = 0; k < 33; ++k) rig.on(test::kSparkTestNotes[k % 4]);
  ASSERT_EQ(rig.state().pool.voices.size(), kKitMaxVoices);
  // Serials start at 1 and the front voice is the oldest, so a 2 here shows that the first strike
  // made room for the last.
  EXPECT_EQ(rig.state().pool.voices.front().serial, 2U);
  // Every voice but the last of each row fades out.
  std::size_t fading = 0;
  for (const KitVoice& voice : rig.state().pool.voices) fading += voice.fade_len > 0 ? 1 : 0;
  // A new strike fades the earlier voice of its own row, which leaves one unfaded voice for each
  // of the four rows.
  EXPECT_EQ(fading, kKitMaxVoices - 4);
}

}  // namespace
}  // namespace engine
