/*
 * Plays the Click kit through the whole engine and checks both the audio and the voice pool behind
 * it. Tests build a design with chosen controls, strike notes or start the sequencer, render in
 * blocks, and then compare rows, trigger counts, fades or silence. Expected frames and strike
 * counts are worked out from the sample rate, the tempo and the default lanes, so a change to any
 * of these moves the numbers. The last test uses a bare engine and counts heap and lock calls
 * instead.
 */
#include "engine/src/models/kits/click/click.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/kits/click/tests/click_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/kit_engine_rig.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kClickEngineRate = 48000.0;
// At 120 bpm and 48 kHz a sixteenth is 6,000 frames.
constexpr std::size_t kClickSixteenth = 6000;
// Row indices in click_voices; they have to follow if the table is reordered.
constexpr std::size_t kClickTestCh = 5;
constexpr std::size_t kClickTestOh = 6;

// Fixes the sample rate for the tests and opens the model's state, so that they can look at voices
// and counters that the audio alone would not show.
struct ClickRig : test::KitEngineRig<ClickModel> {
  explicit ClickRig(const EngineDesign& design) : KitEngineRig(design, kClickEngineRate) {}
  ClickKit& kit() { return state(); }
};

TEST(ClickEngine, NotesStrikeTheirRows) {
  for (std::size_t r = 0; r < kClickVoiceCount; ++r) {
    // A new rig for each row leaves one voice in the pool, so `voices[0]` is the strike under
    // test.
    ClickRig rig(test::click_test_design());
    rig.on(test::kClickTestNotes[r]);
    EXPECT_EQ(rig.rows(), std::vector<std::size_t>{r}) << r;
    // At full velocity, the row's level as the panel holds it.
    EXPECT_EQ(rig.kit().pool.voices[0].params.velocity, 1.0);
    EXPECT_EQ(rig.kit().pool.voices[0].params.level, click_voices[r].gain) << r;
  }
  // 36.4 rounds to the kick's 36. No row has 60 or 0, and 1e300 shows that a note beyond any
  // integer type is turned down as well.
  for (const double note : {36.4, 60.0, 0.0, 1e300}) {
    ClickRig rig(test::click_test_design());
    rig.on(note);
    EXPECT_EQ(rig.rows(), note == 36.4 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{}) << note;
  }
}

TEST(ClickEngine, TheInstantiatedFixtureStrikesItsVoices) {
  ClickRig rig(test::instantiate_fixture(test::read_design_fixture("click")));
  // Asserted first, because what follows reads the engine's state as ClickModel's.
  ASSERT_TRUE(EngineTestAccess::plays<ClickModel>(rig.engine));
  rig.on(36);
  rig.on(38);
  EXPECT_EQ(rig.rows(), (std::vector<std::size_t>{0, 1}));
  rig.render(2048);
  EXPECT_GT(*std::ranges::max_element(rig.left), 0.01F);
}

TEST(ClickEngine, EachVoiceEndsByItsFinishedTest) {
  for (std::size_t r = 0; r < kClickVoiceCount; ++r) {
    ClickRig rig(test::click_test_design());
    rig.on(test::kClickTestNotes[r]);
    // Copied before rendering, since the voice may have left the pool by the time the decay is
    // compared.
    const KitVoiceParams params = rig.kit().pool.voices.at(0).params;
    // Row 12 is the reverse cymbal, whose ramp ends 5 ms after its decay. The others run longer: a
    // decay of 0.6 s ends at 0.83 s.
    const double ends = r == 12 ? params.decay + 0.01 : params.decay * 1.3 + 0.05;
    const auto [frames, sounded] = rig.render_until_quiet(500000);
    const double t = static_cast<double>(frames) / kClickEngineRate;
    EXPECT_GE(t, ends) << r;
    // A voice can end inside a block but is noticed at the block's end, hence the allowance of 256
    // frames. An end at 0.83 s is frame 39,840, seen after 156 blocks at 39,936.
    EXPECT_LT(t, ends + 256.0 / kClickEngineRate + 1e-9) << r;
    EXPECT_TRUE(sounded) << r;
  }
}

TEST(ClickEngine, TheDefaultLanesStrikeAtTheirStepsFrames) {
  // Decays short of a sixteenth, so that each strike starts after silence.
  ClickRig rig(test::click_test_design(
      {{"tempo", 120}, {"bd_decay", 0.02}, {"sd_decay", 0.02}, {"ch_decay", 0.02}, {"cl_decay", 0.02}}));
  ASSERT_TRUE(rig.engine.start_sequencer(kClickEngineRate));
  std::vector<std::vector<std::size_t>> rows_of_step(16);
  // Lane steps count from 1 and the vector from 0.
  for (const int s : {1, 4, 7, 8, 11, 12, 15}) rows_of_step[s - 1].push_back(0);
  for (const int s : {5, 13}) rows_of_step[s - 1].push_back(1);
  for (const int s : {2, 3, 4, 6, 8, 10, 11, 14, 16}) rows_of_step[s - 1].push_back(kClickTestCh);
  for (const int s : {4, 12}) rows_of_step[s - 1].push_back(4);

  test::KitOnsets onsets(kClickVoiceCount);
  // Twenty sixteenths take the pattern past its end and into a second round. Each block must show
  // as many onsets in the audio as the pool counted strikes.
  for (std::size_t block = 0; onsets.frame < 20 * kClickSixteenth; ++block) {
    const std::uint64_t before = rig.kit().pool.trigger_count;
    rig.render(256);
    EXPECT_EQ(onsets.read(rig), rig.kit().pool.trigger_count - before) << block;
  }
  const std::size_t frame = onsets.frame;
  std::vector<std::pair<std::size_t, std::size_t>> want;
  // Uses the frames really rendered: 469 blocks make 120,064, so step 20, at frame 120,000, is
  // expected too.
  for (std::size_t k = 0; k * kClickSixteenth < frame; ++k) {
    // The rows of one step strike in lane order; the onsets are listed by row.
    std::vector<std::size_t> rows = rows_of_step[k % 16];
    std::ranges::sort(rows);
    for (const std::size_t row : rows) want.emplace_back(k * kClickSixteenth, row);
  }
  ASSERT_EQ(onsets.onsets.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // One frame of tolerance covers the rounding of a step's time to a frame.
    EXPECT_NEAR(static_cast<double>(onsets.onsets[i].first), static_cast<double>(want[i].first), 1.0) << i;
    EXPECT_EQ(onsets.onsets[i].second, want[i].second) << i;
  }
  // The host's rate, given before any note.
  EXPECT_EQ(rig.kit().pool.voices.back().sample_rate, kClickEngineRate);
}

// A stopped and restarted pattern plays from its first step again, on the
// engine's clock and on the host's: the kick of step 1 sounds at the first
// frame, and the status reports the step that sounded.
TEST(ClickEngine, ARestartStrikesTheFirstStepAtOnce) {
  for (const bool host : {false, true}) {
    SCOPED_TRACE(host ? "host clock" : "engine clock");
    ClickRig rig(test::click_test_design(
        {{"tempo", 120}, {"bd_decay", 0.02}, {"sd_decay", 0.02}, {"ch_decay", 0.02}, {"cl_decay", 0.02}}));
    if (host) rig.engine.host_clock = HostClock{100.0, true, 0.0};
    // The position moves after the render, so a block is played from the beat at which it starts.
    const auto play = [&](std::size_t blocks) {
      for (std::size_t b = 0; b < blocks; ++b) {
        rig.render();
        // One block at 100 bpm is about 0.0089 beats.
        if (host) rig.engine.host_clock->position += 100.0 / 60.0 / kClickEngineRate * 256.0;
      }
    };
    ASSERT_TRUE(rig.engine.start_sequencer(kClickEngineRate));
    play(100);  // a little over four steps
    // The old voices must fade out before the restart, or they would appear among the rows
    // compared below.
    rig.engine.stop_sequencer();
    (void)rig.render_until_quiet(500000);
    ASSERT_EQ(rig.engine.active_voices(), 0U);
    if (host) rig.engine.host_clock->position = 0.0;  // the host starts from its top again
    ASSERT_TRUE(rig.engine.start_sequencer(kClickEngineRate));
    const std::uint64_t before = rig.kit().pool.trigger_count;
    // One block of 256 frames is far shorter than a sixteenth, so step 1 is the one strike it can
    // hold.
    play(1);
    EXPECT_EQ(rig.kit().pool.trigger_count - before, 1U);
    EXPECT_EQ(rig.rows(), std::vector<std::size_t>{0});
    // At time zero the kick's sine has barely begun, but its bare click already stands at 0.25
    // times the attack.
    EXPECT_NE(rig.channel(0)[0], 0.0F);
    EXPECT_NE(rig.left[0], 0.0F);
    // The status counts steps from 0, so 0 is lane step 1.
    EXPECT_EQ(nlohmann::json::parse(rig.engine.status_json())["step"], 0);
  }
}

// On the host's beats the status gives the host's tempo, which the pattern
// plays at, not the design's.
TEST(ClickEngine, OnTheHostsClockTheStatusGivesTheHostsTempo) {
  // The design's 120 differs from the host's 100, so the status shows which of the two is in use.
  ClickRig rig(test::click_test_design({{"tempo", 120}}));
  const auto status = [&] { return nlohmann::json::parse(rig.engine.status_json()); };
  const nlohmann::json own = status();
  EXPECT_EQ(own["tempo"], 120.0);
  rig.engine.host_clock = HostClock{100.0, true, 0.0};
  ASSERT_TRUE(rig.engine.start_sequencer(kClickEngineRate));
  rig.render();
  const nlohmann::json hosted = status();
  EXPECT_EQ(hosted["tempo"], 100.0);
  EXPECT_EQ(hosted["tempoIs"], "the host's tempo");
  // A host without a position leaves the pattern on the engine's clock.
  rig.engine.host_clock = HostClock{100.0, false, 0.0};
  // Nothing is rendered in between: the status follows the host clock as it stands.
  const nlohmann::json unplaced = status();
  EXPECT_EQ(unplaced["tempo"], 120.0);
  EXPECT_EQ(unplaced["tempoIs"], own["tempoIs"]);
}

TEST(ClickEngine, WiredIsSilentWhileItsVoicesStrikeAndChoke) {
  ClickRig rig(test::click_test_design({{"wired", 1}}));
  ASSERT_TRUE(rig.engine.start_sequencer(kClickEngineRate));
  rig.on(42);
  rig.render();
  rig.on(46);
  // The open hat chokes the closed one.
  // (the note went first, the pattern's kick with the block).
  ASSERT_EQ(rig.rows(), (std::vector<std::size_t>{kClickTestCh, 0, kClickTestOh}));
  // Voices stand in strike order: 0 is the closed hat, now fading, and 2 the open hat, which must
  // not fade.
  EXPECT_GT(rig.kit().pool.voices[0].fade_len, 0U);
  EXPECT_EQ(rig.kit().pool.voices[2].fade_len, 0U);
  // With the block rendered above this makes 25,856 frames, a little over four sixteenths, so five
  // steps have struck.
  for (int block = 0; block < 100; ++block) {
    rig.render();
    EXPECT_TRUE(rig.silent()) << block;
  }
  // The pattern went on striking (steps 1 to 5 of the default lanes: seven
  // strikes) and the voices aged.
  EXPECT_EQ(rig.kit().pool.trigger_count, 2U + 7U);
  EXPECT_GT(rig.kit().pool.peak, 0.01);
  EXPECT_GT(rig.engine.active_voices(), 0U);
}

TEST(ClickEngine, VolumeZeroIsSilent) {
  ClickRig rig(test::click_test_design({{"volume", 0}}));
  ASSERT_TRUE(rig.engine.start_sequencer(kClickEngineRate));
  for (const double note : test::kClickTestNotes) rig.on(note);
  for (int block = 0; block < 40; ++block) {
    rig.render();
    EXPECT_TRUE(rig.silent()) << block;
  }
  // Shows that the silence comes from the volume and not from an empty pool.
  EXPECT_GT(rig.engine.active_voices(), 0U);
}

TEST(ClickEngine, EveryRenderStaysFiniteAndWithinFullScale) {
  EngineDesign design = test::click_test_design({{"volume", 1}});
  std::vector<std::pair<std::string, double>> loud;
  for (const KitVoiceSpec& row : click_voices) {
    const std::string id(row.id);
    loud.emplace_back(id + "_level", 1.0);
    // The toms have no attack control; their third is `tune2`, in semitones, so its top is 12 and
    // not 1.
    loud.emplace_back(id + (row.second_tune ? "_tune2" : "_attack"), row.second_tune ? 12.0 : 1.0);
    loud.emplace_back(id + "_tune", 12.0);
    for (int s = 1; s <= 16; ++s) loud.emplace_back(id + "_step_" + std::to_string(s), 1.0);
  }
  // Written into the design before the rig is built, so the engine starts with the loud values.
  for (const auto& [name, value] : loud) design.document.controls[name] = value;
  ClickRig rig(design);
  ASSERT_TRUE(rig.engine.start_sequencer(kClickEngineRate));
  for (int pass = 0; pass < 3; ++pass) {
    for (const double note : test::kClickTestNotes) rig.on(note);
    // Alternating 512 and 97 frames keeps strikes from falling at the same place in each block. A
    // pass lasts about 0.38 s, so the longer voices still sound when the next one strikes.
    for (int block = 0; block < 60; ++block) rig.render(block % 2 == 0 ? 512 : 97);
  }
  EXPECT_LE(rig.kit().pool.voices.size(), kKitMaxVoices);
  EXPECT_EQ(rig.kit().pool.meter, rig.kit().pool.peak);
  EXPECT_GT(rig.kit().pool.meter, 0.5);
}

TEST(ClickEngine, StrikesPatternAndRendersAllocateNothing) {
  EngineDesign design = test::click_test_design({{"shuffle", 1}});
  for (const Control& control : design.controls) {
    design.document.controls[std::string(control.name)] = control.default_value;
  }
  Engine engine(design);
  engine.prepare(kClickEngineRate);
  engine.set_value(engine.bind_value("volume"), 0.8, "test");
  const std::vector<double> keys(std::begin(test::kClickTestNotes), std::end(test::kClickTestNotes));
  ASSERT_TRUE(engine.start_sequencer(kClickEngineRate));
  test::expect_control_sweep_allocates_nothing(engine, design, keys, kClickEngineRate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  for (const char* lane : {"bd_step_2", "ch_step_1", "oh_step_3", "sd_step_4"}) {
    // Binding and setting happen before the counters exist, as does a first render, so their
    // allocations are not counted.
    engine.set_value(engine.bind_value(lane), 1.0, "test");
  }
  engine.render(left, right);
  ClickKit& kit = EngineTestAccess::state<ClickModel>(engine);
  const std::uint64_t before = kit.pool.trigger_count;
  {
    // The counters live in a block of their own and are read at its end, which limits the count to
    // strikes and renders.
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    for (int pass = 0; pass < 4; ++pass) {
      // Past the cap: every row twice, the hats choking each other.
      for (int round = 0; round < 2; ++round) {
        // Sixteen keys in two rounds over four passes make the 128 notes that the last check
        // expects.
        for (const double key : keys) (void)engine.note_on(key, kClickEngineRate, false);
      }
      // The pattern strikes over the blocks.
      for (int block = 0; block < 60; ++block) engine.render(left, right);
    }
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
  EXPECT_LE(kit.pool.voices.size(), kKitMaxVoices);
  // 128 notes and the pattern's strikes.
  EXPECT_GT(kit.pool.trigger_count - before, 4U * 32U + 20U);
}

}  // namespace
}  // namespace engine
