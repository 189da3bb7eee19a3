/*
 * Checks the kit at two levels: through a whole engine in a rig, where notes and the clock strike
 * voices and the output is inspected, and through the pattern function alone, fed hand-made beat
 * windows. The engine cases look at the pool's voices, its trigger count and the rendered samples.
 * They cover note mapping, level, repeatable noise, voice endings, pattern timing, the voice cap,
 * and freedom from heap and lock calls while playing.
 */
#include "engine/src/models/kits/dust/dust.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/kits/dust/tests/dust_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/kit_engine_rig.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kDustEngineRate = 48000.0;
// At 120 bpm and 48 kHz a sixteenth is 6,000 frames.
constexpr std::size_t kDustSixteenth = 6000;

// Fixes the engine rate for the cases that use the rig, so their frame counts can be worked out
// from one number.
struct DustRig : test::KitEngineRig<DustModel> {
  explicit DustRig(const EngineDesign& design) : KitEngineRig(design, kDustEngineRate) {}
};

TEST(DustEngine, NotesStrikeTheirSources) {
  for (std::size_t r = 0; r < kDustVoiceCount; ++r) {
    EXPECT_EQ(dust_voice_for_note(test::kDustTestNotes[r]), std::optional<std::size_t>(r)) << r;
  }
  struct Case {
    double note;
    std::optional<std::size_t> row;
  };
  // The halves pin down the rounding: 36.5 has to reach 37, the rim at row 6, where rounding to
  // even would give the kick.
  const Case cases[] = {{36.4, 0},           {36.6, 6},
                        {36.5, 6},           {35.5, 0},
                        {60, std::nullopt},  {0, std::nullopt},
                        {1e300, std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(dust_voice_for_note(c.note), c.row) << c.note;
    // A fresh rig per case keeps earlier strikes out of the list of rows.
    DustRig rig(test::dust_test_design());
    rig.on(c.note);
    EXPECT_EQ(rig.rows(), c.row ? std::vector<std::size_t>{*c.row} : std::vector<std::size_t>{}) << c.note;
  }
}

TEST(DustEngine, TheInstantiatedFixtureStrikesItsSources) {
  DustRig rig(test::instantiate_fixture(test::read_design_fixture("dust")));
  // This has to hold before the rig's state is read as a Dust state, so it stops the test on
  // failure.
  ASSERT_TRUE(EngineTestAccess::plays<DustModel>(rig.engine));
  rig.on(36);
  rig.on(38);
  EXPECT_EQ(rig.rows(), (std::vector<std::size_t>{0, 1}));
  rig.render(2048);
  EXPECT_GT(*std::ranges::max_element(rig.left), 0.01F);
}

TEST(DustEngine, LevelAndVelocityApplyTwice) {
  // The two rigs differ in the kick's level alone. Halving it halves the stored words and then the
  // voice's output, so the result is 0.5 × 0.5 = 0.25 of the full one. The default program does
  // not change the kick, so its level is the table's gain of 0.62.
  DustRig full(test::dust_test_design({{"kick_level", 1.0}}));
  DustRig half(test::dust_test_design({{"kick_level", 0.5}}));
  full.on(36);
  half.on(36);
  // The voice's level scales the stored words and the voice's output again.
  EXPECT_DOUBLE_EQ(full.state().pool.voices[0].params.level, 0.62);
  for (int block = 0; block < 8; ++block) {
    full.render();
    half.render();
    for (std::size_t f = 0; f < full.left.size(); ++f) {
      ASSERT_NEAR(half.left[f], 0.25 * full.left[f], 1e-6) << f;
    }
  }
}

TEST(DustEngine, EqualStrikesPlayEqualNoise) {
  DustRig rig(test::dust_test_design());
  rig.on(39);
  rig.render(4096);
  // The first block is copied because the next render overwrites the rig's buffer. The pool is
  // then run until it is empty, so that no tail mixes into the second strike. Exact equality holds
  // because the noise follows the read position and not a running generator.
  const std::vector<float> first = rig.left;
  while (rig.engine.active_voices() > 0) rig.render();
  rig.on(39);
  rig.render(4096);
  EXPECT_EQ(rig.left, first);
  EXPECT_GT(*std::ranges::max_element(first), 0.01F);
}

TEST(DustEngine, EachSourceEndsByItsFinishedTest) {
  // 4095 lies beyond the rim's 2,343.6 stored words, so its voice lives out its time without a
  // sound.
  const EngineDesign design = test::dust_test_design({{"rim_start", 4095}});
  for (std::size_t r = 0; r < kDustVoiceCount; ++r) {
    DustRig rig(design);
    rig.on(test::kDustTestNotes[r]);
    const KitVoiceParams params = rig.state().pool.voices.at(0).params;
    // The expected life follows the decay after the program's change: 0.5 s gives 0.5 × 1.3 + 0.05
    // = 0.70 s.
    const double ends = params.decay * 1.3 + 0.05;
    std::size_t frames = 0;
    bool sounded = false;
    // The frame limit ends the loop if a voice never finishes. The longest allowed decay, 2.0 s,
    // needs 2.65 s or 127,200 frames, well below it.
    while (rig.engine.active_voices() > 0 && frames < 200000) {
      rig.render();
      frames += rig.left.size();
      sounded = sounded || std::ranges::any_of(rig.left, [](float y) { return y != 0.0F; });
    }
    const double t = static_cast<double>(frames) / kDustEngineRate;
    EXPECT_GE(t, ends) << r;
    // Voices are counted between blocks, so the measured end may be late by up to one block of 256
    // frames.
    EXPECT_LT(t, ends + 256.0 / kDustEngineRate + 1e-9) << r;
    // The rim starts past its end and stays silent throughout.
    EXPECT_EQ(sounded, r != 6) << r;
  }
}

TEST(DustEngine, PatternStrikesEachMappedStepAtItsSixteenth) {
  // Kick, snare, a note no source has, hat.
  // Decays short of a sixteenth, so that each strike starts after silence.
  DustRig rig(test::dust_test_design({{"kick_decay", 0.1}, {"snare_decay", 0.1}, {"hat_decay", 0.1}},
                                     {36, 38, 60, 42}));
  // The pattern plays while the clock runs, so the clock is started before the first render; frame
  // 0 is then beat 0.
  rig.engine.restart_clock(kDustEngineRate);
  // 99 stands for the step whose note has no source, and is left out of the expected list below.
  const std::size_t rows_of_step[] = {0, 1, 99, 7};
  std::vector<std::pair<std::size_t, std::size_t>> onsets;  // (frame, row)
  std::size_t frame = 0;
  std::vector<bool> was_active(kDustVoiceCount, false);
  // 211 blocks of 256 reach frame 54,016, just past the sixteenth at 54,000. That makes ten steps,
  // k = 0 to 9, of which 2 and 6 are rests, so eight onsets are expected.
  for (std::size_t block = 0; frame < 9 * kDustSixteenth; ++block) {
    const std::uint64_t before = rig.state().pool.trigger_count;
    rig.render(256);
    const std::uint64_t struck = rig.state().pool.trigger_count - before;
    std::size_t found = 0;
    for (std::size_t r = 0; r < kDustVoiceCount; ++r) {
      const std::span<const float> ch = rig.channel(r);
      // An onset: the row's first sounding frame after a silent one.
      for (std::size_t f = 0; f < ch.size(); ++f) {
        const bool now = ch[f] != 0.0F;
        // The last frame's state is carried over from the block before, so a sound that crosses a
        // block's edge is not taken for a new strike.
        const bool prev = f > 0 ? ch[f - 1] != 0.0F : static_cast<bool>(was_active[r]);
        if (now && !prev) {
          onsets.emplace_back(frame + f, r);
          ++found;
        }
      }
      was_active[r] = ch.back() != 0.0F;
    }
    // Comparing with the pool's own count, block by block, catches a strike that makes no sound or
    // sounds in the wrong block.
    EXPECT_EQ(found, struck) << block;
    frame += 256;
  }
  std::vector<std::pair<std::size_t, std::size_t>> want;
  for (std::size_t k = 0; k * kDustSixteenth < frame; ++k) {
    if (rows_of_step[k % 4] != 99) want.emplace_back(k * kDustSixteenth, rows_of_step[k % 4]);
  }
  ASSERT_EQ(onsets.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // One frame of slack allows for turning beats into whole frames.
    EXPECT_NEAR(static_cast<double>(onsets[i].first), static_cast<double>(want[i].first), 1.0) << i;
    EXPECT_EQ(onsets[i].second, want[i].second) << i;
  }
  // The host's rate, given before any note.
  EXPECT_EQ(rig.state().pool.voices.back().sample_rate, kDustEngineRate);
}

TEST(DustEngine, PatternStopsWithTheClock) {
  DustRig rig(test::dust_test_design({}, {36}));
  rig.render(4096);
  // Without a running clock the pattern must strike nothing, even though its one step is mapped.
  EXPECT_EQ(rig.state().pool.trigger_count, 0U);
  rig.engine.restart_clock(kDustEngineRate);
  rig.render(256);
  EXPECT_EQ(rig.state().pool.trigger_count, 1U);
  rig.engine.stop_sequencer();
  // 100 blocks are 25,600 frames, more than four sixteenths at 120 bpm, so a pattern still running
  // would have struck again.
  for (int block = 0; block < 100; ++block) rig.render(256);
  EXPECT_EQ(rig.state().pool.trigger_count, 1U);
}

std::vector<KitEvent> dust_events(std::span<const StoredStep> steps, KitWindow window, std::size_t frames) {
  KitEvents events;
  dust_pattern_events(steps, window, frames, events);
  // The events are copied out because the queue is local and its view would not outlive the call.
  return {events.view().begin(), events.view().end()};
}

TEST(DustEngine, WindowStrikesOnlyTheStepsInsideIt) {
  const std::vector<StoredStep> steps{{36}, {38}, {39}, {42}};
  // The same window is cut into different frame counts. Beat 0.5 lies two thirds of the way
  // through it, near frame 200 of 300, and with a single frame the offset has to be 0.
  for (const std::size_t frames : {300U, 256U, 1U}) {
    const std::vector<KitEvent> events = dust_events(steps, {1, 0.3, 0.6}, frames);
    ASSERT_EQ(events.size(), 1U) << frames;
    EXPECT_EQ(events[0].row, 2U);  // step 2's clap
    const double frame_beats = 0.3 / static_cast<double>(frames);
    EXPECT_EQ(events[0].offset,
              std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor((0.5 - 0.3) / frame_beats)), frames - 1));
  }
  // A step on the window's first beat is struck at its first frame; one on
  // its end belongs to the next window.
  const std::vector<KitEvent> edge = dust_events(steps, {1, 0.25, 0.5}, 100);
  ASSERT_EQ(edge.size(), 1U);
  EXPECT_EQ(edge[0].offset, 0U);
  EXPECT_EQ(edge[0].row, 1U);
  // Before the clock's start the steps count back from the end.
  const std::vector<KitEvent> early = dust_events(steps, {1, -0.5, 0.0}, 100);
  // The window from -0.5 to 0 holds k = -2 and -1, which wrap to steps 2 and 3 of the four: the
  // clap at row 2 and the hat at row 7.
  ASSERT_EQ(early.size(), 2U);
  EXPECT_EQ(early[0].row, 2U);
  EXPECT_EQ(early[1].row, 7U);
  // These three cover the early returns: a stopped clock, a window of no length and a pattern with
  // no steps.
  EXPECT_TRUE(dust_events(steps, {0, 0.0, 1.0}, 100).empty());
  EXPECT_TRUE(dust_events(steps, {1, 1.0, 1.0}, 100).empty());
  EXPECT_TRUE(dust_events({}, {1, 0.0, 1.0}, 100).empty());
  // Beats beyond every count stay bounded.
  EXPECT_LE(dust_events(steps, {1, 1e300, 2e300}, 100).size(), kKitMaxEvents);
  // This window holds 4 × 10^12 sixteenths, so the walk has to stop at the queue's limit to finish
  // at all.
  EXPECT_LE(dust_events(steps, {1, 0.0, 1e12}, 4096).size(), kKitMaxEvents);
}

TEST(DustEngine, OneStoredStepPlaysEverySixteenth) {
  const std::vector<StoredStep> steps{{38}};
  // Two beats over 800 frames make 100 frames to a sixteenth. The step at beat 2.0 lies on the
  // window's end and is left out, which gives eight events.
  const std::vector<KitEvent> events = dust_events(steps, {1, 0.0, 2.0}, 800);
  ASSERT_EQ(events.size(), 8U);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(events[k].row, 1U);
    EXPECT_EQ(events[k].offset, 100U * k);
  }
}

TEST(DustEngine, EveryRenderStaysFiniteAndWithinFullScale) {
  DustRig rig(test::dust_test_design({{"out_level", 6}}, {36, 38, 39, 49, 55, 46}));
  rig.engine.restart_clock(kDustEngineRate);
  for (int pass = 0; pass < 3; ++pass) {
    for (const double note : test::kDustTestNotes) rig.on(note);
    // Alternating 512 and 97 frames moves the steps to uneven places within the blocks. Every
    // source is struck on top of the pattern, with the output gain at its highest, about 2.
    for (int block = 0; block < 40; ++block) rig.render(block % 2 == 0 ? 512 : 97);
  }
  EXPECT_LE(rig.state().pool.voices.size(), kKitMaxVoices);
  EXPECT_EQ(rig.state().pool.meter, rig.state().pool.peak);
  EXPECT_GT(rig.state().pool.meter, 0.5);
}

TEST(DustEngine, StrikesAndRendersAllocateNothing) {
  EngineDesign design = test::dust_test_design({}, {36, 38, 42, 42, 46, 39, 60, 49});
  // The design holds a value of every control, as a saved one does: a
  // source's control is moved through the document, which takes a value it
  // has no entry for into a new one.
  for (const Control& control : design.controls) design.document.controls[std::string(control.name)] = control.default_value;
  Engine engine(design);
  engine.prepare(kDustEngineRate);
  // The first move of a panel knob sets up the command path once; the
  // steady state starts after it.
  engine.set_value(engine.bind_value("voice_level"), 1.0, "test");
  const std::vector<double> keys(std::begin(test::kDustTestNotes), std::end(test::kDustTestNotes));
  test::expect_control_sweep_allocates_nothing(engine, design, keys, kDustEngineRate);
  engine.restart_clock(kDustEngineRate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  // One render before counting lets any work of a first block happen outside the measured part.
  engine.render(left, right);
  DustState& state = EngineTestAccess::state<DustModel>(engine);
  {
    // The counters live in this inner scope, and their totals are checked before it closes, so the
    // checks further down are not counted.
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    for (int pass = 0; pass < 4; ++pass) {
      // Past the cap, choking every row's sounding voice.
      for (int round = 0; round < 2; ++round) {
        for (const double key : keys) (void)engine.note_on(key, kDustEngineRate, false);
      }
      // The pattern strikes over the blocks.
      for (int block = 0; block < 60; ++block) engine.render(left, right);
    }
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
  EXPECT_LE(state.pool.voices.size(), kKitMaxVoices);
  // Four passes of two rounds over 26 notes make 208 strikes by hand, so the count has to exceed
  // that number.
  EXPECT_GT(state.pool.trigger_count, 4U * 52U);
}

TEST(DustEngine, TheCapDropsTheOldestStrike) {
  DustRig rig(test::dust_test_design());
  for (const double note : test::kDustTestNotes) rig.on(note);
  // 26 strikes and 7 more make 33, one above the cap of 32. The oldest voice, the kick's first, is
  // dropped, which leaves row 1 in front. The first voices of rows 1 to 6 are still fading, hence
  // six.
  for (std::size_t r = 0; r < 7; ++r) rig.on(test::kDustTestNotes[r]);
  // Seven rows struck again choke their first voices; the cap keeps 32.
  ASSERT_EQ(rig.state().pool.voices.size(), kKitMaxVoices);
  EXPECT_EQ(rig.state().pool.voices.front().row, 1U);
  std::size_t fading = 0;
  for (const KitVoice& voice : rig.state().pool.voices) fading += voice.fade_len > 0 ? 1 : 0;
  EXPECT_EQ(fading, 6U);
}

}  // namespace
}  // namespace engine
