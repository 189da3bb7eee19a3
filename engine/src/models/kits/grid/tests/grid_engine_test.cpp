/*
 * Plays whole Grid designs through the Engine and checks what comes out as well as the pool's
 * state. Each test builds a GridRig, which prepares the engine, strikes notes and renders blocks,
 * and then reads voices, meter, filter memory or clock through the test access. The cases cover
 * note mapping, voice length, choking, the threshold, the output filter, the voice cap and a
 * playing path free of heap and lock calls.
 */
#include "engine/src/models/kits/grid/grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/kits/grid/tests/grid_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kGridEngineRate = 48000.0;

// Owns an engine prepared at one rate, plus the two output buffers that each block reuses.
struct GridRig {
  explicit GridRig(const EngineDesign& design, double host_rate = kGridEngineRate) : engine(design), rate(host_rate) {
    engine.prepare(rate);
  }
  GridKit& kit() { return EngineTestAccess::state<GridModel>(engine); }
  std::vector<KitVoice>& voices() { return kit().pool.voices; }
  // A failed ASSERT leaves only this helper, not the calling test, so the tests check the voices
  // themselves where they depend on them.
  void on(double note) { ASSERT_TRUE(engine.note_on(note, rate, false).has_value()); }
  // One block; every sample finite and within [-1, 1].
  std::span<const float> render(std::size_t frames = 256) {
    // The buffers are refilled for each block, so a span returned earlier must not be kept across
    // another call. The checks and the returned span cover the left channel.
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
    for (const float x : left) {
      EXPECT_TRUE(std::isfinite(x));
      EXPECT_LE(std::abs(x), 1.0F);
    }
    return left;
  }
  // Silence means exact zeros, not merely a low level.
  static bool silent(std::span<const float> block) {
    return std::ranges::all_of(block, [](float x) { return x == 0.0F; });
  }
  Engine engine;
  double rate;
  std::vector<float> left;
  std::vector<float> right;
};

TEST(GridEngine, NotesStrikeTheirRowsAndOthersNothing) {
  struct Case {
    double note;
    std::optional<std::size_t> row;
  };
  // 35.5 rounds up to the kick's 36 and 36.5 to the side stick's 37, while 40 and 70 lie on no
  // row.
  const Case cases[] = {{35.5, 0}, {36.4, 0}, {36.5, 3}, {40, {}}, {42, 5}, {69, 14}, {70, {}}};
  for (const Case& c : cases) {
    GridRig rig(test::grid_test_design());
    rig.on(c.note);
    if (!c.row) {
      EXPECT_TRUE(rig.voices().empty()) << c.note;
      continue;
    }
    ASSERT_EQ(rig.voices().size(), 1U) << c.note;
    const KitVoice& voice = rig.voices()[0];
    EXPECT_EQ(voice.row, *c.row);
    // The addresses are compared: a voice points into the static table.
    EXPECT_EQ(voice.spec, &grid_voices[*c.row]);
    EXPECT_EQ(voice.sample_rate, kGridEngineRate);
    EXPECT_EQ(voice.params.velocity, 1.0);  // full velocity over the default threshold
  }
}

TEST(GridEngine, TheInstantiatedFixturePlaysTheKit) {
  GridRig rig(test::instantiate_fixture(test::read_design_fixture("grid")));
  ASSERT_TRUE(EngineTestAccess::plays<GridModel>(rig.engine));
  // None of these three notes chokes another, so all three voices stay active.
  for (const double note : {36.0, 38.0, 42.0}) rig.on(note);
  EXPECT_EQ(rig.engine.active_voices(), 3U);
  EXPECT_FALSE(GridRig::silent(rig.render()));
}

TEST(GridEngine, EveryRowSoundsAndEndsByItsDecay) {
  for (std::size_t row = 0; row < grid_voices.size(); ++row) {
    // A fresh rig for each row keeps the voices of earlier rows out of the frame count.
    GridRig rig(test::grid_test_design({{"mix", 2.0}}));
    rig.on(test::kGridTestNotes[row]);
    const double decay = rig.voices().at(0).params.decay;
    EXPECT_EQ(decay, grid_voices[row].decay_default) << row;
    // The voice renders its last frame at the first t past 1.3 × decay + 0.05.
    const auto last = static_cast<std::size_t>(std::floor((1.3 * decay + 0.05) * kGridEngineRate)) + 1;
    // For the kick the limit is 1.3 × 0.45 + 0.05 = 0.635 s, about 30480 frames.
    std::size_t frames = 0;
    bool sounded = false;
    // The second condition ends the loop, and lets the test fail, if a voice never finishes.
    while (rig.engine.active_voices() > 0 && frames < 10 * last) {
      const std::span<const float> block = rig.render();
      sounded = sounded || !GridRig::silent(block);
      // This holds in the block where the voice ends too, since it was still sounding at the
      // block's start.
      EXPECT_EQ(rig.kit().pool.channel_activity[row], 1) << row;
      frames += block.size();
    }
    EXPECT_TRUE(sounded) << row;
    EXPECT_GE(frames, last) << row;
    // The voice count is looked at once per block, so the total may overshoot by less than 256
    // frames.
    EXPECT_LT(frames, last + 256) << row;
  }
}

TEST(GridEngine, AllRowsAtOnceAtFullMixStayWithinRange) {
  GridRig rig(test::grid_test_design({{"mix", 2.0}, {"voice_level", 1.0}, {"filter", 12000}}));
  for (int round = 0; round < 3; ++round) {
    // Three rounds of fifteen notes are 45 strikes, 20 blocks apart, so new strikes land on tails
    // that still ring.
    for (const double note : test::kGridTestNotes) rig.on(note);
    for (int b = 0; b < 20; ++b) rig.render();
  }
  EXPECT_LE(rig.kit().pool.meter, 1.0);
  // The lower bound keeps a silent kit from passing the range check.
  EXPECT_GT(rig.kit().pool.meter, 0.1);
}

TEST(GridEngine, AtTheThresholdAStrikeIsSilentYetTakesAVoiceAndChokes) {
  // A strike must lie strictly above the threshold: full velocity passes 0.99 unchanged and is cut
  // to 0 at 1.0.
  GridRig rig(test::grid_test_design({{"threshold", 0.99}}));
  rig.on(46);
  EXPECT_FALSE(GridRig::silent(rig.render()));
  EXPECT_EQ(rig.voices().at(0).params.velocity, 1.0);

  GridRig gated(test::grid_test_design({{"threshold", 1.0}}));
  gated.on(46);
  gated.render();
  gated.on(42);
  ASSERT_EQ(gated.voices().size(), 2U);
  EXPECT_EQ(gated.voices()[0].params.velocity, 0.0);
  EXPECT_EQ(gated.voices()[1].params.velocity, 0.0);
  // 4 ms at 48 kHz are 192 frames.
  EXPECT_EQ(gated.voices()[0].fade_len, 192U);  // the closed hat still chokes the open one
  EXPECT_TRUE(GridRig::silent(gated.render()));
  // The 256-frame block outlasts the fade, so the open hat is gone and the silent closed one still
  // holds its voice.
  EXPECT_EQ(gated.engine.active_voices(), 1U);
}

TEST(GridEngine, TheHatsChokeEachOtherOverFourMilliseconds) {
  struct Case {
    double first, second;
  };
  // Both orders are run because each hat has to name the other.
  for (const Case& c : {Case{46, 42}, Case{42, 46}}) {
    GridRig rig(test::grid_test_design());
    rig.on(c.first);
    rig.render(64);
    rig.on(c.second);
    ASSERT_EQ(rig.voices().size(), 2U);
    EXPECT_EQ(rig.voices()[0].fade_len, 192U) << c.first;
    EXPECT_EQ(rig.voices()[1].fade_len, 0U);
    // After 191 of the 192 fade frames the choked voice must still be there; the single frame that
    // follows removes it.
    rig.render(191);
    EXPECT_EQ(rig.engine.active_voices(), 2U);
    rig.render(1);
    ASSERT_EQ(rig.voices().size(), 1U);
    EXPECT_EQ(rig.voices()[0].row, *grid_voice_for_note(c.second));
  }
  // Other rows leave each other sounding.
  GridRig rig(test::grid_test_design());
  rig.on(36);
  rig.on(38);
  rig.on(42);
  for (const KitVoice& voice : rig.voices()) EXPECT_EQ(voice.fade_len, 0U);
}

TEST(GridEngine, TheMasterLowPassSitsBetweenTheClipAndTheChannels) {
  for (const double filter : {200.0, 3000.0, 12000.0}) {
    GridRig rig(test::grid_test_design({{"filter", filter}, {"mix", 1.7}}));
    rig.on(38);
    // Copied before the render, so that the copy starts from the same state and noise seed and can
    // be stepped alone beside the engine.
    KitVoice copy = rig.voices().at(0);
    const double k = std::exp(-2.0 * std::numbers::pi * filter / kGridEngineRate);
    double memory = 0.0;
    const std::span<const float> out = rig.render(512);
    for (std::size_t f = 0; f < out.size(); ++f) {
      const double y = kit_voice_frame(copy);
      // The mix gain and the soft clip come first, then the one-pole low-pass, whose memory runs
      // on across frames.
      memory += (soft_clip(1.7 * y) - memory) * (1.0 - k);
      // The filtered master is turned into a gain for the voice by dividing by y. Near zero that
      // division is useless, so the plain mix gain of 1.7 applies.
      const double want = std::abs(y) > 1e-12 ? y * (std::clamp(memory, -1.0, 1.0) / y) : 1.7 * y;
      ASSERT_NEAR(out[f], want, 1e-6) << filter << " " << f;
    }
    EXPECT_NEAR(rig.kit().filter_state, memory, 1e-15);
  }
}

TEST(GridEngine, ABlockWithoutVoicesIsSilentWhileTheFilterRunsDown) {
  GridRig rig(test::grid_test_design({{"filter", 200}}));
  // Sets the memory by hand, as if a loud sound had just stopped.
  rig.kit().filter_state = 0.5;
  EXPECT_TRUE(GridRig::silent(rig.render(64)));
  const double k = std::exp(-2.0 * std::numbers::pi * 200.0 / kGridEngineRate);
  // Each silent frame multiplies the memory by k, about 0.974 here, so 64 frames bring 0.5 down to
  // about 0.094.
  EXPECT_NEAR(rig.kit().filter_state, 0.5 * std::pow(k, 64), 1e-12);
  EXPECT_GT(rig.kit().filter_state, 0.0);
  EXPECT_NEAR(rig.kit().pool.peak, 0.5 * k, 1e-15);  // the block's largest was its first
  EXPECT_EQ(rig.kit().pool.meter, rig.kit().pool.peak);
}

TEST(GridEngine, PreparedRateAndTheClockThatKeepsRunning) {
  GridRig rig(test::grid_test_design(), 96000.0);
  EXPECT_EQ(rig.kit().pool.sample_rate, 96000.0);
  GridRig fresh(test::grid_test_design());
  fresh.engine.restart_clock(kGridEngineRate);
  // No note is struck: the clock has to advance without voices.
  fresh.render(480);
  EXPECT_EQ(fresh.engine.clock().samples, 480U);
  // 480 frames are 10 ms, and at 120 beats per minute that makes 0.02 beats.
  EXPECT_DOUBLE_EQ(fresh.engine.clock().beat, 480.0 * (120.0 / 60.0 / kGridEngineRate));
}

TEST(GridEngine, TheThirtyThirdVoiceDropsTheOldest) {
  GridRig rig(test::grid_test_design());
  // The first five rows hold no hats, so nothing is choked and only the cap can remove a voice.
  for (int i = 0; i < 33; ++i) rig.on(test::kGridTestNotes[static_cast<std::size_t>(i) % 5]);
  ASSERT_EQ(rig.voices().size(), kKitMaxVoices);
  // Serials count from 1, so 33 strikes leave 2 to 33, oldest first.
  EXPECT_EQ(rig.voices().front().serial, 2U);
  EXPECT_EQ(rig.voices().back().serial, 33U);
}

TEST(GridEngine, NotesRendersChokesAndTheCapAllocateNothing) {
  const EngineDesign design = test::grid_test_design();
  Engine engine(design);
  engine.prepare(kGridEngineRate);
  test::expect_control_sweep_allocates_nothing(engine, design, test::kGridTestNotes, kGridEngineRate);

  GridRig rig(design);
  rig.on(36);
  // Sizes both buffers before the counting starts.
  rig.render();
  {
    // The counters cover the time from here to the end of the block, so the set-up above stays
    // outside.
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    std::vector<float>& left = rig.left;
    std::vector<float>& right = rig.right;
    // The result is gathered in a flag and checked after the loop, which keeps the test's own
    // checks out of the counted rounds.
    bool capped = true;
    for (int round = 0; round < 4; ++round) {
      // Forty strikes in a block: past the cap, with the rows and the hats
      // choking, then blocks that let the choked voices go.
      for (int i = 0; i < 40; ++i) {
        (void)rig.engine.note_on(test::kGridTestNotes[static_cast<std::size_t>(i) % 15], kGridEngineRate, false);
      }
      capped = capped && rig.voices().size() == kKitMaxVoices;
      // Four blocks are 1024 frames, well past the 192 of a choke fade.
      for (int b = 0; b < 4; ++b) rig.engine.render(left, right);
      (void)rig.engine.note_on(42, kGridEngineRate, false);
      rig.engine.render(left, right);
      rig.engine.all_notes_off();
    }
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
    EXPECT_TRUE(capped);
  }
}

}  // namespace
}  // namespace engine
