/*
 * Drives the kit mostly through a whole engine, and checks note mapping, rate handling, voice
 * endings, hat choking and work free of heap calls and locks. The rig prepares an engine at 48000
 * Hz, strikes notes, renders blocks and exposes the kit's state, so tests can compare the pool
 * with the sound. Expected frame counts follow from that rate and from the kit's table, so a
 * change to either moves them.
 */
#include "engine/src/models/kits/steps/steps.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/kits/steps/tests/steps_test_design.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kStepsEngineRate = 48000.0;

// `peak` grows over the rig's whole life, so a test that needs a fresh peak needs a fresh rig.
struct StepsRig {
  explicit StepsRig(const EngineDesign& design) : engine(design), left(kKitMaxFrames), right(kKitMaxFrames) {
    engine.prepare(kStepsEngineRate);
  }
  StepsState& state() { return EngineTestAccess::state<StepsModel>(engine); }
  void on(double note) { (void)engine.note_on(note, kStepsEngineRate, false); }
  // Renders a block and checks every sample is finite and within [-1, 1].
  void render(std::size_t frames = 256) {
    // `frames` may not exceed kKitMaxFrames, the size of the buffers.
    block = std::span<float>(left).first(frames);
    // 7 lies outside the allowed range, so a sample the engine fails to write is caught below.
    std::ranges::fill(block, 7.0F);
    engine.render(block, std::span<float>(right).first(frames));
    for (const float x : block) {
      ASSERT_TRUE(std::isfinite(x));
      ASSERT_LE(std::abs(x), 1.0F);
      peak = std::max(peak, std::abs(x));
    }
  }
  Engine engine;
  std::vector<float> left;
  std::vector<float> right;
  std::span<float> block;
  float peak = 0.0F;
};

TEST(StepsEngine, TheEngineMakesTheKitAndStrikesTheMappedRow) {
  {
    // With the swap on, note 36 lands on row 7 and note 64 on row 0; note 40 must add no voice.
    StepsRig rig(test::steps_test_design({{"bass_swap", 1}}));
    ASSERT_TRUE(EngineTestAccess::plays<StepsModel>(rig.engine));
    rig.on(36);
    rig.on(64);
    rig.on(40);  // no row
    const auto& voices = rig.state().pool.voices;
    ASSERT_EQ(voices.size(), 2U);
    EXPECT_EQ(voices[0].row, 7U);
    EXPECT_EQ(voices[0].base_hz, 180.0);
    EXPECT_EQ(voices[1].row, 0U);
    EXPECT_EQ(voices[0].sample_rate, kStepsEngineRate);
    EXPECT_EQ(voices[0].params.velocity, 1.0);
  }
  // Just under the 0.5 threshold, so the notes keep their own rows.
  StepsRig rig(test::steps_test_design({{"bass_swap", 0.49}}));
  rig.on(36);
  rig.on(12);
  ASSERT_EQ(rig.state().pool.voices.size(), 2U);
  EXPECT_EQ(rig.state().pool.voices[0].row, 0U);
  EXPECT_EQ(rig.state().pool.voices[1].row, 12U);
}

TEST(StepsEngine, PrepareGivesThePoolTheHostsRate) {
  Engine engine(test::steps_test_design());
  engine.prepare(96000.0);
  EXPECT_EQ(EngineTestAccess::state<StepsModel>(engine).pool.sample_rate, 96000.0);
  const EngineDesign design = test::steps_test_design();
  const TrimmedSlots slots(design);
  StepsModel model(design, slots);
  model.prepare(96000.0);
  // A NaN, negative or zero rate must leave the last good one in place.
  model.prepare(std::nan(""));
  model.prepare(-1.0);
  model.prepare(0.0);
  EXPECT_EQ(model.state.pool.sample_rate, 96000.0);
}

TEST(StepsEngine, RenderWithNoVoiceGivesZeros) {
  StepsRig rig(test::steps_test_design());
  rig.render(300);
  // The buffer was filled with 7 beforehand, so zeros prove that silence was written.
  EXPECT_TRUE(std::ranges::all_of(rig.block, [](float x) { return x == 0.0F; }));
  EXPECT_EQ(rig.state().pool.meter, 0.0);
}

TEST(StepsEngine, RenderMovesTheEnginesClockThoughTheKitPlaysNoPattern) {
  StepsRig rig(test::steps_test_design());
  EngineClock& clock = EngineTestAccess::clock(rig.engine);
  clock.running = true;
  rig.render(256);
  rig.render(100);
  EXPECT_EQ(clock.samples, 356U);
  EXPECT_GT(clock.beat, 0.0);
}

TEST(StepsEngine, EveryRowSoundsAndEndsByItsFinishedTest) {
  constexpr std::size_t kBlock = 64;
  for (std::size_t r = 0; r < kStepsChannels; ++r) {
    StepsRig rig(test::steps_test_design({{"volume", 1}}));
    rig.on(test::kStepsTestNotes[r]);
    ASSERT_EQ(rig.state().pool.voices.size(), 1U);
    // A copy, because the pool drops the original when the voice ends.
    const KitVoice voice = rig.state().pool.voices.front();
    ASSERT_EQ(voice.row, r);
    // The frame whose finished test first holds is the voice's last.
    std::uint64_t last = 0;
    while (!voice.spec->finished(voice.params, static_cast<double>(last) / kStepsEngineRate)) ++last;
    std::size_t blocks = 0;
    // The cap makes a voice that never ends fail the count below instead of looping for good; 4000
    // blocks are about 5.3 s.
    while (rig.engine.active_voices() > 0 && blocks < 4000) {
      rig.render(kBlock);
      ++blocks;
      EXPECT_EQ(rig.state().pool.meter, rig.state().pool.peak);
    }
    // Frames count from 0: a last frame of 63 ends in the first block, and one of 64 needs a
    // second.
    EXPECT_EQ(blocks, last / kBlock + 1) << r;
    EXPECT_GT(rig.peak, 1e-3F) << r;
    // Row 1 is the snare, whose fixed body decay must keep it sounding beyond this time.
    if (r == 1) {
      EXPECT_GT(static_cast<double>(last) / kStepsEngineRate, 0.232);
    }
  }
}

TEST(StepsEngine, EachHatChokesTheOtherIn4Ms) {
  const std::pair<double, double> pairs[] = {{42, 46}, {46, 42}};
  for (const auto& [first, second] : pairs) {
    StepsRig rig(test::steps_test_design());
    rig.on(first);
    rig.render(64);
    rig.on(second);
    auto& voices = rig.state().pool.voices;
    ASSERT_EQ(voices.size(), 2U);
    // 4 ms at 48000 Hz is 192 frames; a length of 0 means the new hat isn't fading.
    EXPECT_EQ(voices[0].fade_len, 192U);
    EXPECT_EQ(voices[1].fade_len, 0U);
    // One frame short of the fade, so both voices must remain; the next frame removes the choked
    // one.
    rig.render(191);
    EXPECT_EQ(voices.size(), 2U);
    rig.render(1);
    ASSERT_EQ(voices.size(), 1U);
    EXPECT_EQ(voices[0].row, second == 42 ? 5U : 6U);
  }
}

TEST(StepsEngine, NotesAndTheVoiceCapAllocateAndLockNothing) {
  const EngineDesign design = test::steps_test_design();
  StepsRig rig(design);
  rig.on(36);
  // One strike and one render happen before the counters below start.
  rig.render();
  {
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    // Forty strikes without a render between: the chokes fade, the pool
    // holds 32 voices and drops the oldest for each further one.
    for (int i = 0; i < 40; ++i) rig.on(test::kStepsTestNotes[static_cast<std::size_t>(i) % kStepsChannels]);
    EXPECT_EQ(rig.state().pool.voices.size(), kKitMaxVoices);
    // Eight blocks of 256 frames, about 43 ms, run well past the 4 ms choke fades, so voices are
    // also removed while the counters watch.
    for (int i = 0; i < 8; ++i) rig.render();
    for (const double note : test::kStepsTestNotes) rig.on(note);
    rig.render(4096);
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
  test::expect_control_sweep_allocates_nothing(rig.engine, design, test::kStepsTestNotes, kStepsEngineRate);
}

}  // namespace
}  // namespace engine
