/*
 * Drives the three-band touch kit through a whole engine, by played notes and by its stored
 * pattern. Notes and pattern steps both become voices in the model's pool, which the tests read
 * through EngineTestAccess, along with the per-band audio the pool leaves after a render. The
 * pattern strikes only while the clock runs, so those tests call restart_clock before rendering,
 * and prepare sets the rate its voices use. The last test counts heap and lock calls over the same
 * paths.
 */
#include "engine/src/models/kits/touch/touch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/kits/touch/tests/touch_test_design.h"
#include "engine/src/models/kits/touch/touch_voices.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

using test::kTouchTestRate;

// Holds a prepared engine with its clock not started, so a test hears just the notes it plays
// unless it starts the clock itself. left and right hold the latest block only.
struct TouchRig {
  explicit TouchRig(const EngineDesign& design) : engine(design) { engine.prepare(kTouchTestRate); }
  TouchState& state() { return EngineTestAccess::state<TouchModel>(engine); }
  void on(double note) { (void)engine.note_on(note, kTouchTestRate, false); }
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
  }
  Engine engine;
  std::vector<float> left;
  std::vector<float> right;
};

TEST(TouchEngine, OnlyItsThreeNotesStrikeAndNoteOffsLeaveTheBands) {
  TouchRig rig(test::touch_test_design());
  // 40 is no band's note, and 35.5 lies exactly half a semitone below 36 and strikes nothing. The
  // notes 36.4 and 44.6, each 0.4 away from a band, do strike.
  rig.on(40);
  rig.on(35.5);
  EXPECT_EQ(rig.engine.active_voices(), 0U);
  rig.on(36.4);
  rig.on(51);
  rig.on(44.6);
  ASSERT_EQ(rig.engine.active_voices(), 3U);
  // Voices stand in the order they were struck, low, high, middle, so the levels below follow that
  // order and not the row order.
  const std::uint64_t rows[] = {0, 2, 1};
  const double levels[] = {0.95, 0.6, 0.8};
  for (std::size_t i = 0; i < 3; ++i) {
    const KitVoice& voice = rig.state().pool.voices[i];
    EXPECT_EQ(voice.row, rows[i]);
    EXPECT_EQ(voice.params.level, levels[i]);
    EXPECT_EQ(voice.params.velocity, 1.0);
    EXPECT_EQ(voice.sample_rate, kTouchTestRate);
  }
  rig.engine.note_off(36);
  rig.engine.all_notes_off();
  EXPECT_EQ(rig.engine.active_voices(), 3U);
  // A band struck again chokes its sounding voice with a 4 ms fade.
  rig.on(36);
  // 4 ms at 48,000 Hz is 192 frames. The old low voice stays in the pool while it fades, and the
  // high band beside it is left alone.
  EXPECT_EQ(rig.state().pool.voices[0].fade_len, 192U);
  EXPECT_EQ(rig.state().pool.voices[1].fade_len, 0U);
}

TEST(TouchEngine, TheTuneControlRetunesEveryBandOfTheEngine) {
  // 480 Hz is twice the 240 Hz default, one octave, so each band is raised by 12 semitones.
  TouchRig rig(test::touch_test_design({}, {{"osc_tune", 480.0}}));
  for (const double note : {36.0, 45.0, 51.0}) rig.on(note);
  for (const KitVoice& voice : rig.state().pool.voices) EXPECT_DOUBLE_EQ(voice.params.tune, 12.0);
}

TEST(TouchEngine, PatternStrikesPlayAtThePreparedRate) {
  for (const double rate : {96000.0, 22050.0}) {
    Engine engine(test::touch_test_design({36}));
    engine.prepare(rate);
    // The first step lies on beat 0, so the 64 frames rendered next already strike it.
    engine.restart_clock(rate);
    (void)engine.render(64);
    const TouchState& state = EngineTestAccess::state<TouchModel>(engine);
    ASSERT_EQ(state.pool.voices.size(), 1U);
    EXPECT_EQ(state.pool.voices[0].sample_rate, rate);
  }
  // Before any rate, 44,100 Hz.
  Engine engine(test::touch_test_design({36}));
  // The clock is given 48,000 here, yet the voice below runs at 44,100: the pattern's strikes take
  // their rate from prepare and not from the clock.
  engine.restart_clock(48000);
  (void)engine.render(64);
  EXPECT_EQ(EngineTestAccess::state<TouchModel>(engine).pool.voices[0].sample_rate, 44100.0);
}

TEST(TouchEngine, SlotAndMapFormsReadTheSameSettings) {
  EngineDesign design = test::touch_test_design();
  double v = 0.37;
  for (const Control& control : design.controls) {
    // Puts each control at its own fraction of its range: 0.37 for the first, then 0.833, then
    // about 0.713. With differing values, a slot bound to the wrong control shows up in the
    // comparison.
    design.document.controls[std::string(control.name)] = v * (control.max - control.min) + control.min;
    v = std::fmod(v * 1.9 + 0.13, 1.0);
  }
  const TrimmedSlots slots(design);
  const TouchSettings bound = touch_settings(TouchBinding(slots), slots);
  EXPECT_EQ(bound, touch_settings(design, {}));
  // Shows that the values really left the defaults, as two untouched records would also compare
  // equal.
  EXPECT_NE(bound.pitch[0], 60.0);
  // The map's entries take the place of the design's own values and are still held to their
  // controls' ranges.
  const TouchSettings moved = touch_settings(design, {{"mid_decay", 0.25}, {"osc_tune", 5000.0}});
  EXPECT_EQ(moved.decay[1], 0.25);
  EXPECT_EQ(moved.osc_tune, 2400.0);  // held to the control's range
  // The table's defaults.
  const TouchSettings defaults = touch_settings(test::touch_test_design(), {});
  EXPECT_EQ(defaults.osc_tune, 240.0);
  EXPECT_EQ(defaults.pitch, (std::array<double, 3>{60.0, 300.0, 2000.0}));
  EXPECT_EQ(defaults.decay, (std::array<double, 3>{0.4, 0.18, 0.09}));
}

TEST(TouchEngine, PatternEventsFallOnTheirSixteenths) {
  // Four sixteenths fill one beat, so the pattern repeats on each whole beat. The last step's 40
  // belongs to no band and gives no event when a window reaches it.
  const std::vector<StoredStep> steps = {{36}, {45}, {51}, {40}};
  // One list serves all the cases, so each call must first drop what the call before it left.
  KitEvents events;
  struct Case {
    KitWindow window;
    std::size_t frames;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> want;  // offset, row
  };
  // An event's offset is its distance from the window's start in frames, rounded down: over 0 to 1
  // in 100 frames the step at 0.25 falls on frame 25. The first case repeats the arithmetic
  // instead of stating its nominal 200, because rounding down a double could give 199. A window
  // whose first field is 0, or whose end is not after its start, gives nothing.
  const Case cases[] = {
      // Only the step at 0.5 lies in 0.3 .. 0.6; the one at 0.25 was struck before.
      {{1, 0.3, 0.6}, 300, {{static_cast<std::uint64_t>(std::floor((0.5 - 0.3) / (0.3 / 300.0))), 2}}},
      {{1, 0.0, 1.0}, 100, {{0, 0}, {25, 1}, {50, 2}}},
      // A step on the window's start strikes at its first frame, one on its
      // end waits for the next window; the steps repeat.
      {{1, 1.0, 1.25}, 64, {{0, 0}}},
      {{1, 1.25, 1.5}, 64, {{0, 1}}},
      {{1, 2.75, 3.0}, 64, {}},
      // Before beat 0 the steps count back from the last.
      {{1, -0.5, -0.2}, 64, {{0, 2}}},
      {{0, 0.0, 1.0}, 64, {}},
      {{1, 0.5, 0.5}, 64, {}},
      {{1, 0.6, 0.3}, 64, {}},
  };
  for (const Case& c : cases) {
    touch_pattern_events(c.window, steps, c.frames, events);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    for (const KitEvent& e : events.view()) got.emplace_back(e.offset, e.row);
    EXPECT_EQ(got, c.want) << c.window.start_beat << " .. " << c.window.end_beat;
  }
  // An empty pattern has no step to repeat, so the whole beat gives no event.
  touch_pattern_events({1, 0.0, 1.0}, {}, 100, events);
  EXPECT_TRUE(events.empty());
}

// The frame each channel first sounds on, over `frames` frames rendered in
// blocks of `block`, and the strike count after each block.
struct TouchRun {
  std::vector<std::vector<float>> channels = std::vector<std::vector<float>>(3);
  std::vector<float> out;
};

// Renders whole blocks until at least `frames` are done, so 40,000 frames become 40,192 in blocks
// of 256 and 40,200 in blocks of 300. Callers take the true length from out.size().
TouchRun touch_run(Engine& engine, std::size_t frames, std::size_t block) {
  TouchRun run;
  std::vector<float> left(block);
  std::vector<float> right(block);
  for (std::size_t at = 0; at < frames; at += block) {
    engine.render(left, right);
    const TouchState& state = EngineTestAccess::state<TouchModel>(engine);
    for (std::size_t k = 0; k < 3; ++k) {
      // The pool keeps the bands one after another, each `block` frames long, so with blocks of
      // 256 the middle band starts at index 256. They are copied after each render, before the
      // next one replaces them.
      for (std::size_t f = 0; f < block; ++f) run.channels[k].push_back(state.pool.planar[k * block + f]);
    }
    run.out.insert(run.out.end(), left.begin(), left.end());
  }
  return run;
}

// Lists each frame where a channel leaves exact silence. This relies on a strike's first sample
// being non-zero and on no sample within a sound being exactly 0, which would count as a new
// onset.
std::vector<std::size_t> touch_onsets(const std::vector<float>& channel) {
  std::vector<std::size_t> onsets;
  bool sounding = false;
  for (std::size_t f = 0; f < channel.size(); ++f) {
    const bool now = channel[f] != 0.0F;
    if (now && !sounding) onsets.push_back(f);
    sounding = now;
  }
  return onsets;
}

TEST(TouchEngine, RunningClockStrikesEachStoredStepOnceAtItsFrame) {
  // A sixteenth is 8,192 frames: blocks of 256 meet the steps on their
  // edges, blocks of 300 inside.
  for (const std::size_t block : {256U, 300U}) {
    // With a decay of 0.1 s the low band is over after 0.1 × 1.3 + 0.05 = 0.18 s, 8,640 frames.
    // Its second strike at 32,768 then rises from silence and is counted as an onset.
    EngineDesign design = test::touch_test_design({36, 45, 51, 40}, {{"low_decay", 0.1}});
    Engine engine(design);
    engine.prepare(kTouchTestRate);
    engine.restart_clock(kTouchTestRate);
    const TouchRun run = touch_run(engine, 40000, block);
    // A beat is 32,768 frames, a power of two, so the clock's beat has an exact double and can be
    // compared without tolerance.
    EXPECT_EQ(engine.clock().beat, static_cast<double>(run.out.size()) / 32768.0);
    EXPECT_EQ(touch_onsets(run.channels[0]), (std::vector<std::size_t>{0, 32768})) << block;
    EXPECT_EQ(touch_onsets(run.channels[1]), (std::vector<std::size_t>{8192})) << block;
    EXPECT_EQ(touch_onsets(run.channels[2]), (std::vector<std::size_t>{16384})) << block;
    // Steps 36, 45 and 51, then 36 again one beat later, make four strikes; the step with 40 makes
    // none.
    EXPECT_EQ(EngineTestAccess::state<TouchModel>(engine).pool.trigger_count, 4U) << block;
    // The engine hears the channels' sum.
    for (std::size_t f = 0; f < run.out.size(); f += 97) {
      EXPECT_FLOAT_EQ(run.out[f], run.channels[0][f] + run.channels[1][f] + run.channels[2][f]) << f;
    }
  }
}

// Covers a clock that was never started and one stopped before its first render. At 8,192 frames
// per sixteenth, 20,000 frames would have reached both steps.
TEST(TouchEngine, AStoppedClockStrikesNothing) {
  Engine engine(test::touch_test_design({36, 45}));
  engine.prepare(kTouchTestRate);
  (void)engine.render(20000);
  EXPECT_EQ(engine.active_voices(), 0U);
  engine.restart_clock(kTouchTestRate);
  engine.stop_sequencer();
  (void)engine.render(20000);
  EXPECT_EQ(engine.active_voices(), 0U);
}

TEST(TouchEngine, AStruckBandEndsByItsFinishedTest) {
  // The high band's 0.09 s ends after 0.09 × 1.3 + 0.05 = 0.167 s, 8,016
  // frames; the low band's 0.4 s after 0.57 s.
  TouchRig rig(test::touch_test_design());
  rig.on(51);
  rig.on(36);
  // Stops 16 frames short of the high band's end at 8,016; the 64 frames after it cross that
  // point.
  rig.render(8000);
  EXPECT_EQ(rig.engine.active_voices(), 2U);
  rig.render(64);
  ASSERT_EQ(rig.engine.active_voices(), 1U);
  // The high band was struck first and held index 0, so the low band moves down when that voice is
  // removed.
  EXPECT_EQ(rig.state().pool.voices[0].row, 0U);
  // Brings the total to 27,300 frames, 60 short of the low band's end at 27,360. The next 64 cross
  // it.
  rig.render(27300 - 8064);
  EXPECT_EQ(rig.engine.active_voices(), 1U);
  rig.render(64);
  EXPECT_EQ(rig.engine.active_voices(), 0U);
  rig.render(64);
  for (const float x : rig.left) EXPECT_EQ(x, 0.0F);
}

TEST(TouchEngine, EveryRenderStaysFiniteAndWithinOne) {
  const struct {
    double out_level, noise_mix, width, tune;
  } cases[] = {{2.0, 1.0, 0.95, 2400}, {2.0, 0.0, 0.05, 40}, {1.0, 0.5, 0.5, 240}, {0.0, 0.3, 0.5, 240}};
  // The level of 2 pushes the sum hard against the limit of one, with the other controls near
  // their edges, while the level of 0 must give pure silence.
  for (const auto& c : cases) {
    EngineDesign design = test::touch_test_design(
        {36, 45, 51, 51},
        {{"out_level", c.out_level}, {"noise_mix", c.noise_mix}, {"osc_width", c.width}, {"osc_tune", c.tune}});
    TouchRig rig(design);
    rig.engine.restart_clock(kTouchTestRate);
    bool sounded = false;
    for (int b = 0; b < 200; ++b) {
      // Striking every third block chokes voices that still sound, so fades and new strikes
      // overlap with the running pattern. The alternating block sizes also move the strikes
      // against the pattern's steps.
      if (b % 3 == 0) {
        for (const double note : {36.0, 45.0, 51.0}) rig.on(note);
      }
      rig.render(b % 2 == 0 ? 256 : 1000);
      for (const float x : rig.left) {
        ASSERT_TRUE(std::isfinite(x));
        ASSERT_LE(std::abs(x), 1.0F);
        sounded = sounded || x != 0.0F;
      }
    }
    // Without this, an engine that stayed silent would pass the bounds above.
    EXPECT_EQ(sounded, c.out_level > 0.0) << c.out_level;
  }
}

TEST(TouchEngineGuard, NotesPatternChokesAndTheCapAllocateNothing) {
  EngineDesign design = test::touch_test_design({36, 45, 51, 40, 36, 36, 51, 45});
  Engine engine(design);
  engine.prepare(kTouchTestRate);
  engine.restart_clock(kTouchTestRate);
  const double keys[] = {36.0, 45.0, 51.0};
  test::expect_control_sweep_allocates_nothing(engine, design, keys, kTouchTestRate);
  // The buffers are made before the counting scope opens, so their own allocations are not
  // counted.
  std::vector<float> left(512);
  std::vector<float> right(512);
  const TouchState& state = EngineTestAccess::state<TouchModel>(engine);
  {
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    // Strikes between renders choke every band; forty in a row drop the
    // oldest voices at the cap; the pattern strikes on the clock meanwhile.
    for (int i = 0; i < 40; ++i) {
      (void)engine.note_on(keys[i % 3], kTouchTestRate, false);
      if (i % 8 == 0) engine.render(left, right);
    }
    // No render comes between these forty strikes, so no voice can finish and the pool must fill
    // to its cap.
    for (int i = 0; i < 40; ++i) (void)engine.note_on(keys[i % 3], kTouchTestRate, false);
    EXPECT_EQ(state.pool.voices.size(), kKitMaxVoices);
    // 200 blocks of 512 are 102,400 frames, 12.5 sixteenths, so the eight-step pattern is played
    // through at least once while the counters run.
    for (int b = 0; b < 200; ++b) engine.render(left, right);
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
  EXPECT_GT(state.pool.trigger_count, 40U);
}

}  // namespace
}  // namespace engine
