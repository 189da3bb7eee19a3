#include "engine/src/voices/pocket_tape.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// At 8,000 Hz and 24,000 beats a minute the loop is 80 samples of a tape
// of 64,000: short enough to follow sample by sample.
constexpr double kRate = 8000.0;
constexpr double kFast = 24000.0;
constexpr std::uint64_t kLoop = 80;

std::vector<float> run(PocketTape& tape, std::vector<float> block, const PocketKeys& keys,
                       double tempo = kFast, double rate = kRate) {
  pocket_tape(tape, block, rate, tempo, keys);
  return block;
}

std::vector<float> ramp(std::size_t n, float step = 0.01F) {
  std::vector<float> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = step * static_cast<float>(k + 1);
  return out;
}

std::vector<float> loop_of(const PocketTape& tape) {
  return {tape.tape.begin(), tape.tape.begin() + static_cast<std::ptrdiff_t>(tape.loop_length)};
}

constexpr PocketKeys kIdle{};
constexpr PocketKeys kRec{.rec = true};
constexpr PocketKeys kRecPlay{.rec = true, .loop = true};
constexpr PocketKeys kPlay{.loop = true};

TEST(PocketTape, TapeAndLoopLengths) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double rate;
    double tempo;
    std::uint64_t tape;
    std::uint64_t loop;
  };
  const Case cases[] = {
      {44100.0, 120.0, 352800, 88200},   // two seconds
      {44100.0, 20.0, 352800, 352800},   // eight seconds: the whole tape
      {44100.0, 5.0, 352800, 352800},    // slower still: never past the tape
      {44100.0, 0.0, 352800, 352800},
      {44100.0, kNan, 352800, 352800},
      {44100.0, 30.0, 352800, 352800},   // four beats at 30 fill it exactly
      {6000.0, 120.0, 64000, 12000},     // a short rate keeps 64,000 samples
      {48000.0, 1e12, 384000, 1},        // never an empty loop
  };
  for (const Case& c : cases) {
    PocketTape tape;
    run(tape, {0.0F}, kIdle, c.tempo, c.rate);
    EXPECT_EQ(tape.tape.size(), c.tape) << c.rate << " " << c.tempo;
    EXPECT_EQ(tape.undo_tape.size(), c.tape) << c.rate << " " << c.tempo;
    EXPECT_EQ(tape.loop_length, c.loop) << c.rate << " " << c.tempo;
  }
}

TEST(PocketTape, RecordsDryUnlessLoopingAndPlaysBack) {
  PocketTape tape;
  const std::vector<float> sound = ramp(kLoop);
  // Recording with "loop" off leaves the block dry while the tape gathers it.
  EXPECT_EQ(run(tape, sound, kRec), sound);
  EXPECT_EQ(loop_of(tape), sound);
  EXPECT_EQ(tape.position, 0U);
  // Playing it back: once round the loop, then again on top of the input.
  EXPECT_EQ(run(tape, std::vector<float>(kLoop, 0.0F), kPlay), sound);
  const std::vector<float> twice = run(tape, std::vector<float>(2, 0.5F), kPlay);
  EXPECT_EQ(twice, (std::vector<float>{0.5F + sound[0], 0.5F + sound[1]}));
  // With both off the block stays as it is and the loop runs on silently.
  const std::vector<float> dry(30, 0.125F);
  EXPECT_EQ(run(tape, dry, kIdle), dry);
  EXPECT_EQ(tape.position, 32U);
  EXPECT_EQ(run(tape, {0.0F}, kPlay), std::vector<float>{sound[32]});
  // A silent run longer than the loop wraps.
  run(tape, std::vector<float>(3 * kLoop + 7, 0.0F), kIdle);
  EXPECT_EQ(tape.position, 40U);
}

TEST(PocketTape, SumsAreHeldAtFullScaleOnTapeAndInTheOutput) {
  PocketTape tape;
  run(tape, {0.8F, -0.8F, 0.25F}, kRecPlay);
  run(tape, std::vector<float>(kLoop - 3, 0.0F), kRecPlay);
  EXPECT_EQ(run(tape, {0.5F, -0.5F, 0.5F}, kRecPlay), (std::vector<float>{1.0F, -1.0F, 0.75F}));
  EXPECT_EQ(tape.tape[0], 1.0F);
  EXPECT_EQ(tape.tape[1], -1.0F);
  EXPECT_EQ(tape.tape[2], 0.75F);
  // Playing alone clamps the same way.
  run(tape, std::vector<float>(kLoop - 3, 0.0F), kPlay);
  EXPECT_EQ(run(tape, {0.9F, -0.9F}, kPlay), (std::vector<float>{1.0F, -1.0F}));
}

TEST(PocketTape, ShiftRunsTheTapeBackwards) {
  PocketTape tape;
  run(tape, {}, kIdle);
  const std::vector<float> sound = ramp(kLoop);
  // Recording backwards from position 0 writes from the mirrored end.
  run(tape, sound, PocketKeys{.rec = true, .shift = true});
  std::vector<float> reversed = sound;
  std::ranges::reverse(reversed);
  EXPECT_EQ(loop_of(tape), reversed);
  // Played forwards it comes out reversed; played backwards as recorded.
  EXPECT_EQ(run(tape, std::vector<float>(kLoop, 0.0F), kPlay), reversed);
  EXPECT_EQ(run(tape, std::vector<float>(kLoop, 0.0F), PocketKeys{.loop = true, .shift = true}), sound);
}

TEST(PocketTape, UndoPutsBackTheTapeBeforeTheLastPassAndRedoAgain) {
  PocketTape tape;
  run(tape, {}, kIdle);
  const std::vector<float> first(kLoop, 0.25F);
  const std::vector<float> second = ramp(kLoop, 0.005F);
  run(tape, first, kRec);
  run(tape, {}, kIdle);
  run(tape, second, kRec);
  std::vector<float> both(kLoop);
  for (std::size_t k = 0; k < kLoop; ++k) both[k] = first[k] + second[k];
  ASSERT_EQ(loop_of(tape), both);

  run(tape, {}, PocketKeys{.undo = true});
  EXPECT_EQ(loop_of(tape), first);
  EXPECT_EQ(run(tape, std::vector<float>(kLoop, 0.0F), PocketKeys{.loop = true, .undo = true}), first);
  run(tape, {}, kIdle);  // the key released: a second change, the pass is back
  EXPECT_EQ(loop_of(tape), both);
  // Holding the key changes nothing further.
  run(tape, {}, kIdle);
  EXPECT_EQ(loop_of(tape), both);
}

TEST(PocketTape, ClearWipesOnPressAndOnReleaseAtTheTempoOfEachMoment) {
  PocketTape tape;
  // The first block takes the keys as they are: "clear" held from the start
  // wipes nothing, and "undo" held swaps nothing.
  run(tape, ramp(kLoop), PocketKeys{.rec = true, .clear = true, .undo = true});
  EXPECT_EQ(loop_of(tape), ramp(kLoop));
  // A new tempo alone leaves the loop as it is.
  run(tape, {0.0F}, PocketKeys{.clear = true, .undo = true}, kFast / 2.0);
  EXPECT_EQ(tape.loop_length, kLoop);

  run(tape, std::vector<float>(5, 0.5F), PocketKeys{.rec = true, .undo = true}, kFast / 2.0);
  EXPECT_EQ(tape.loop_length, 2 * kLoop);
  EXPECT_EQ(tape.position, 5U);
  EXPECT_TRUE(std::all_of(tape.tape.begin() + 5, tape.tape.end(), [](float v) { return v == 0.0F; }));
  EXPECT_EQ(tape.tape[0], 0.5F);

  run(tape, std::vector<float>(3, 0.5F), PocketKeys{.clear = true, .undo = true}, kFast * 2.0);
  EXPECT_EQ(tape.loop_length, kLoop / 2);
  EXPECT_EQ(tape.position, 3U);
  EXPECT_TRUE(std::all_of(tape.tape.begin(), tape.tape.end(), [](float v) { return v == 0.0F; }));
}

TEST(PocketTape, NewRateRemakesTheTapeAndTheSameRateKeepsIt) {
  PocketTape tape;
  pocket_tape_prepare(tape, kRate);
  EXPECT_EQ(tape.tape.size(), 64000U);
  EXPECT_EQ(tape.loop_length, 0U);  // the first block sets it from its tempo
  run(tape, ramp(10), kRec, kFast / 4.0);
  EXPECT_EQ(tape.loop_length, 4 * kLoop);
  pocket_tape_prepare(tape, kRate);
  run(tape, {0.0F}, kRec);
  EXPECT_EQ(tape.tape[3], ramp(10)[3]);
  EXPECT_EQ(tape.loop_length, 4 * kLoop);
  EXPECT_EQ(tape.position, 11U);

  // Prepared for a new rate, or met with one at a block: silent tapes of
  // the new length and a loop from the tempo of the block.
  for (const bool prepared : {true, false}) {
    PocketTape moved = tape;
    if (prepared) pocket_tape_prepare(moved, 2 * kRate);
    run(moved, {0.0F}, kRec, kFast, 2 * kRate);
    EXPECT_EQ(moved.tape.size(), 128000U);
    EXPECT_EQ(moved.loop_length, 2 * kLoop);
    EXPECT_EQ(moved.position, 1U);
    EXPECT_TRUE(std::all_of(moved.undo_tape.begin(), moved.undo_tape.end(), [](float v) { return v == 0.0F; }));
  }
}

TEST(PocketTape, BlocksAllocateNothingOnceTheTapeIsMade) {
  PocketTape tape;
  pocket_tape_prepare(tape, kRate);
  std::vector<float> block = ramp(64);
  const PocketKeys sequence[] = {
      kIdle, kRec, kRecPlay, PocketKeys{.rec = true, .shift = true}, kPlay,
      PocketKeys{.loop = true, .undo = true}, PocketKeys{.clear = true}, kRec, kIdle};
  const test::CountedHeapCalls heap;
  for (int round = 0; round < 3; ++round) {
    for (const PocketKeys& keys : sequence) pocket_tape(tape, block, kRate, kFast, keys);
  }
  EXPECT_EQ(heap.calls(), 0U);
}

// A Pocket design with its tape switches as controls.
EngineDesign pocket_design() {
  EngineDesign design = test::design_with(
      {}, {test::block("tombola"), test::block("tape-tricks"), test::block("synth-mode")},
      {{"rec", 0, 1, 0}, {"loop", 0, 1, 0}, {"shift", 0, 1, 0}, {"clear", 0, 1, 0}, {"undo", 0, 1, 0}});
  return design;
}

void set_stored(Engine& engine, const std::string& name, double value) {
  EngineTestAccess::design(engine).document.controls[name] = value;
  EngineTestAccess::document_changed(engine);
}

TEST(PocketTape, TheEngineRunsTheTapeOnItsBlocksWithTheDesignsSwitches) {
  Engine engine(pocket_design());
  PocketTape& tape = EngineTestAccess::pocket_tape(engine);
  // Made with the engine for the rate it renders at until told another,
  // and made again where the clock restarts at the host's rate.
  EXPECT_EQ(tape.tape.size(), 352800U);
  engine.restart_clock(48000.0);
  EXPECT_EQ(tape.tape.size(), 384000U);

  const std::vector<float> sound = ramp(100, 0.001F);
  std::ranges::copy(sound, tape.tape.begin());
  set_stored(engine, "loop", 1.0);
  // The engine's voices are silent here, so the block is the tape.
  EXPECT_EQ(engine.render(sound.size()), sound);
  EXPECT_EQ(tape.loop_length, 96000U);  // four beats at 120 at 48,000 Hz
  EXPECT_EQ(tape.position, 100U);

  set_stored(engine, "shift", 1.0);
  engine.render(95900 - 100);  // to mirrored position 99
  std::vector<float> reversed = sound;
  std::ranges::reverse(reversed);
  EXPECT_EQ(engine.render(sound.size()), reversed);

  set_stored(engine, "clear", 1.0);
  const std::vector<float> cleared = engine.render(10);
  EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](float v) { return v == 0.0F; }));
  EXPECT_TRUE(std::all_of(tape.tape.begin(), tape.tape.end(), [](float v) { return v == 0.0F; }));
}

// Prepared at 48 kHz and never restarted, the four-beat loop at 120 bpm
// lasts 2 s: what was on the tape at its start plays again after 96,000
// frames.
TEST(PocketTape, APreparedEngineLoopsTwoSecondsAt48kHz) {
  Engine engine(pocket_design());
  engine.prepare(48000.0);
  PocketTape& tape = EngineTestAccess::pocket_tape(engine);
  EXPECT_EQ(tape.tape.size(), 384000U);  // 8 s
  const std::vector<float> sound = ramp(100, 0.001F);
  std::ranges::copy(sound, tape.tape.begin());
  set_stored(engine, "loop", 1.0);
  EXPECT_EQ(engine.render(sound.size()), sound);
  EXPECT_EQ(tape.loop_length, 96000U);
  for (std::size_t done = sound.size(); done < 96000; done += 256) {
    (void)engine.render(std::min<std::size_t>(256, 96000 - done));
  }
  EXPECT_EQ(engine.render(sound.size()), sound);
}

TEST(PocketTape, EngineRendersWithoutAllocatingOnceTheRateIsSet) {
  Engine engine(pocket_design());
  set_stored(engine, "rec", 1.0);
  set_stored(engine, "loop", 1.0);
  engine.restart_clock(48000.0);  // where the owner sets up for its rate
  std::vector<float> left(256, 0.0F);
  std::vector<float> right(256, 0.0F);
  ASSERT_TRUE(engine.note_on(60, 48000.0, false));
  const test::CountedHeapCalls heap;
  for (int k = 0; k < 8; ++k) engine.render(left, right);
  EXPECT_EQ(heap.calls(), 0U);
}

}  // namespace
}  // namespace engine
