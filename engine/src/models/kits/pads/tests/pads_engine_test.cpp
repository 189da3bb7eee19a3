/*
 * Runs the Pads model through a whole engine, from its settings to the rendered samples. The first
 * tests check how controls become settings and how settings become a strike's parameters, and the
 * later ones strike notes, start the clock and look at the pool and the output. PadsRig joins the
 * steps: it prepares an engine, passes notes on, renders blocks and counts the frames. A test that
 * wants the pattern calls restart_clock before it renders, so the rig's frame count is also the
 * position on the clock.
 */
#include "engine/src/models/kits/pads/pads.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/kits/pads/tests/pads_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kPadsEngineRate = 48000.0;
// At 120 beats a minute and 48 kHz.
constexpr double kPadsFramesPerBeat = 24000.0;

// One engine, prepared on construction, with its output buffers. `bounded` drops to false at the
// first bad sample and stays there, so a broken run reports one failure rather than thousands.
// `rendered` counts frames since construction and is not reset by restart_clock.
struct PadsRig {
  explicit PadsRig(const EngineDesign& design) : engine(design) { engine.prepare(kPadsEngineRate); }
  PadsState& state() { return EngineTestAccess::state<PadsModel>(engine); }
  void on(double note, double rate = kPadsEngineRate) { (void)engine.note_on(note, rate, false); }
  // Renders and checks every sample is finite and within [-1, 1].
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
    for (const float x : left) {
      if (bounded && !(std::isfinite(x) && std::abs(x) <= 1.0F)) {
        bounded = false;
        ADD_FAILURE() << "sample " << x << " in the block from frame " << rendered;
      }
    }
    rendered += frames;
  }
  // The row of each pool voice in pool order, including voices that are fading after a choke.
  std::vector<std::uint64_t> rows() {
    std::vector<std::uint64_t> out;
    for (const KitVoice& v : state().pool.voices) out.push_back(v.row);
    return out;
  }
  Engine engine;
  std::vector<float> left;
  std::vector<float> right;
  bool bounded = true;
  std::size_t rendered = 0;
};

TEST(PadsEngine, SlotAndMapFormsReadTheSameSettings) {
  EngineDesign design = test::pads_test_design();
  double v = 0.37;
  for (const Control& control : design.controls) {
    // Each control gets its own fraction of its range: 0.37, then 0.37 × 1.9 + 0.13 = 0.833, then
    // 0.7127 after the wrap. Uneven values make two swapped controls show up as a difference
    // between the two forms.
    design.document.controls[std::string(control.name)] = v * (control.max - control.min) + control.min;
    v = std::fmod(v * 1.9 + 0.13, 1.0);
  }
  const TrimmedSlots slots(design);
  const PadsSettings bound = pads_settings(PadsBinding(slots), slots);
  EXPECT_EQ(bound, pads_settings(design, {}));
  // Guards the comparison above: if the rows all held equal values, a mixed-up row would pass.
  EXPECT_NE(bound.rows[1], bound.rows[2]);
  EXPECT_FALSE(bound.rows[5].has_pad);
  EXPECT_TRUE(bound.rows[0].has_pad);
  // A value in the map wins over the one stored in the design, and lands in the row its name
  // belongs to.
  EXPECT_EQ(pads_settings(design, {{"kick_decay", 0.25}}).rows[0].pad_decay, 0.25);
  EXPECT_EQ(pads_settings(design, {{"synth_ride_tone", 0.125}}).rows[5].tone, 0.125);
}

TEST(PadsEngine, APadsRingAndTheModulesDecayCombineOnlyForALiveStrike) {
  const EngineDesign design = test::pads_test_design(
      {{"kick_decay", 0.2}, {"synth_bass_decay", 0.6}, {"kick_level", 0.5}, {"synth_level", 0.8}});
  const PadsSettings settings = pads_settings(design, {});
  const KitVoiceParams live = pads_voice_params(settings, 0, 1.0, true);
  // 0.2 × 0.6 / (0.2 + 0.6) = 0.15, shorter than either decay alone. The levels multiply: 0.5 ×
  // 0.8 = 0.4.
  EXPECT_NEAR(live.decay, 0.15, 1e-15);
  EXPECT_DOUBLE_EQ(live.level, 0.4);
  const KitVoiceParams pattern = pads_voice_params(settings, 0, 1.0, false);
  // A pattern strike bypasses the pad, so the module's decay and level come through unchanged.
  EXPECT_EQ(pattern.decay, 0.6);
  EXPECT_EQ(pattern.level, 0.8);
  // The ride has no pad: a live strike takes the module's figures alone.
  EXPECT_EQ(pads_voice_params(settings, 5, 1.0, true), pads_voice_params(settings, 5, 1.0, false));
  // The master tone moves each voice's tone by 0.8 of its distance from
  // the middle, within 0 to 1.
  const std::tuple<double, double, double> tones[] = {
      {0.3, 1.0, 0.7}, {0.3, 0.0, 0.0}, {0.9, 1.0, 1.0}, {0.5, 0.25, 0.3}};
  // Worked through: 0.3 + 0.8 × 0.5 = 0.7; 0.3 − 0.4 is held at 0; 0.9 + 0.4 is held at 1; 0.5 −
  // 0.8 × 0.25 = 0.3.
  for (const auto& [voice, master, want] : tones) {
    const PadsSettings s =
        pads_settings(test::pads_test_design({{"synth_tom_tone", voice}, {"synth_tone", master}}), {});
    EXPECT_NEAR(pads_voice_params(s, 2, 1.0, true).tone, want, 1e-15) << voice << " " << master;
  }
  // And through the engine: the note's voice and the pattern's.
  EngineDesign played = design;
  test::store(played, {{"pattern", 1}, {"source", 2}});
  PadsRig rig(played);
  rig.on(36);
  ASSERT_EQ(rig.state().pool.voices.size(), 1U);
  EXPECT_NEAR(rig.state().pool.voices[0].params.decay, 0.15, 1e-15);
  rig.engine.restart_clock(kPadsEngineRate);
  rig.render(64);
  // The note's bass comes first, then the bass and hat of pattern 1's first step. The block is
  // kept to 64 frames so that the fading voice is still in the pool, which puts the pattern's bass
  // at index 1.
  ASSERT_EQ(rig.rows(), (std::vector<std::uint64_t>{0, 0, 4}));  // the choked note fades out
  EXPECT_EQ(rig.state().pool.voices[1].params.decay, 0.6);
}

TEST(PadsEngine, TheSourceSwitchPicksThePadsBothOrThePatternAlone) {
  struct Case {
    double source;
    std::uint64_t after_note;
    std::uint64_t strikes;  // the note's and pattern 1's first step's
  };
  // Source 1 hears the note alone, 2 the note and the step's bass and hat (1 + 2 = 3), 3 the step
  // alone.
  const Case cases[] = {{1, 1, 1}, {2, 1, 3}, {3, 0, 2}};
  for (const Case& c : cases) {
    PadsRig rig(test::pads_test_design({{"source", c.source}, {"pattern", 1}}));
    rig.on(36);
    EXPECT_EQ(rig.engine.active_voices(), c.after_note) << c.source;
    rig.on(60);  // no pad
    EXPECT_EQ(rig.engine.active_voices(), c.after_note) << c.source;
    rig.engine.restart_clock(kPadsEngineRate);
    rig.render();
    // The count of strikes is compared, not the pool's size, because a choked voice may or may not
    // have left the pool by now. A sixteenth lasts 6,000 frames, so 256 frames reach the first
    // step only.
    EXPECT_EQ(rig.state().pool.trigger_count, c.strikes) << c.source;
  }
}

// The frame of the first sound in `row`'s channel from the clock's start.
std::size_t pads_onset(PadsRig& rig, std::size_t row, std::size_t limit) {
  // The rig must not have rendered anything before the clock restarted, or the result is offset by
  // those frames. A channel that stays silent gives `limit`.
  constexpr std::size_t kBlock = 256;
  while (rig.rendered < limit) {
    const std::size_t start = rig.rendered;
    rig.render(kBlock);
    // Channels lie one after another, each as long as the block just rendered, so the row's offset
    // holds only while every render here uses kBlock.
    const float* channel = rig.state().pool.planar.data() + row * kBlock;
    for (std::size_t f = 0; f < kBlock; ++f) {
      if (channel[f] != 0.0F) return start + f;
    }
  }
  return limit;
}

TEST(PadsEngine, SwingPutsTheOddStepsLateOnTheOutput) {
  // Pattern 7: the hat on step 1, the bass on step 3.
  struct Case {
    double swing;
    double hat_beat;
    double bass_beat;
  };
  for (const Case c : {Case{0.75, 0.375, 0.875}, Case{0.5, 0.25, 0.75}}) {
    for (const std::size_t row : {4U, 0U}) {
      // A fresh rig for each row keeps its frame count at zero when the clock starts. Source 3
      // leaves the pattern as the only thing that can sound.
      PadsRig rig(test::pads_test_design({{"pattern", 7}, {"swing", c.swing}, {"source", 3}}));
      rig.engine.restart_clock(kPadsEngineRate);
      const double beat = row == 4 ? c.hat_beat : c.bass_beat;
      // Swing 0.75 puts the hat at 0.375 × 24,000 = frame 9,000 and the bass at 21,000; swing 0.5
      // puts them at 6,000 and 18,000. All lie inside the 30,000-frame limit.
      const auto expected = static_cast<std::size_t>(beat * kPadsFramesPerBeat);
      const std::size_t onset = pads_onset(rig, row, 30000);
      // The bass starts from zero, so it is heard a frame after its strike.
      EXPECT_GE(onset + 1, expected) << c.swing << " row " << row;
      EXPECT_LE(onset, expected + 1) << c.swing << " row " << row;
      EXPECT_TRUE(rig.bounded);
    }
  }
}

TEST(PadsEngine, PatternStrikesPlayAtTheHostsRateBeforeAnyNote) {
  PadsRig rig(test::pads_test_design({{"pattern", 1}}));
  rig.engine.restart_clock(kPadsEngineRate);
  rig.render(64);
  ASSERT_EQ(rig.rows(), (std::vector<std::uint64_t>{0, 4}));
  EXPECT_EQ(rig.state().pool.voices[0].sample_rate, kPadsEngineRate);
  // A note brings its own rate, which its voice keeps even though the engine was prepared at
  // another. The newest voice is at the back of the pool.
  rig.on(42, 44100.0);
  EXPECT_EQ(rig.state().pool.voices.back().sample_rate, 44100.0);
}

TEST(PadsEngine, EveryVoiceEndsByItsDecayAndTheOutputStaysBounded) {
  // Defaults: each pad's ring with its module's 0.6 s.
  const EngineDesign design = test::pads_test_design({{"source", 1}});
  const PadsSettings settings = pads_settings(design, {});
  for (std::size_t row = 0; row < 6; ++row) {
    PadsRig rig(design);
    rig.on(test::kPadsTestNotes[row]);
    const double decay = rig.state().pool.voices.at(0).params.decay;
    EXPECT_EQ(decay, pads_voice_params(settings, row, 1.0, true).decay);
    double energy = 0.0;
    // Single-frame blocks show the exact frame on which the voice leaves the pool. The frame
    // limit, over four seconds, stops the loop if it never does.
    while (rig.engine.active_voices() > 0 && rig.rendered < 200000) {
      rig.render(1);
      energy += static_cast<double>(rig.left[0]) * rig.left[0];
    }
    EXPECT_GT(energy, 1e-3) << row;
    // Ends on frame n, the first past decay × 1.3 + 0.05 seconds: n + 1
    // frames rendered.
    EXPECT_NEAR(static_cast<double>(rig.rendered), (decay * 1.3 + 0.05) * kPadsEngineRate + 2.0, 1.0) << row;
    EXPECT_TRUE(rig.bounded) << row;
  }
  // Loud: every voice at full level and the output doubled, struck over and
  // over on the running pattern.
  EngineDesign loud = test::pads_test_design({{"out_level", 2}, {"synth_level", 1}, {"pattern", 8}});
  for (const char* pad : {"kick", "snare", "tom", "clap", "hat"}) {
    test::store(loud, {{std::string(pad) + "_level", 1.0}});
  }
  PadsRig rig(loud);
  rig.engine.restart_clock(kPadsEngineRate);
  for (int b = 0; b < 400; ++b) {
    rig.on(test::kPadsTestNotes[b % 6]);
    // Mixing long and short blocks moves the strikes to ever different places within the pattern's
    // steps.
    rig.render(b % 3 == 0 ? 1000 : 97);
  }
  EXPECT_TRUE(rig.bounded);
  // Shows that the run was loud enough for the bound to mean something.
  EXPECT_GT(rig.state().pool.meter, 0.5);
  EXPECT_LE(rig.state().pool.meter, 1.0);
}

TEST(PadsEngine, TheInstantiatedFixtureStrikesItsPadsAndPlaysItsPattern) {
  const EngineDesign design = test::instantiate_fixture(test::read_design_fixture("pads"));
  PadsRig rig(design);
  ASSERT_TRUE(EngineTestAccess::plays<PadsModel>(rig.engine));
  // Mirrors the source switch: below 2.5 live notes strike, above it they are ignored. The fixture
  // may hold either setting and the test still knows what to expect.
  const bool pads = pads_settings(design, {}).source < 2.5;
  for (const double note : test::kPadsTestNotes) rig.on(note);
  EXPECT_EQ(rig.engine.active_voices(), pads ? 6U : 0U);
  rig.engine.restart_clock(kPadsEngineRate);
  double energy = 0.0;
  for (int b = 0; b < 200; ++b) {
    rig.render(256);
    for (const float x : rig.left) energy += static_cast<double>(x) * x;
  }
  EXPECT_GT(energy, 1.0);
  EXPECT_TRUE(rig.bounded);
}

TEST(PadsEngine, NotesAndThePatternAllocateAndLockNothing) {
  EngineDesign design = test::pads_test_design({{"pattern", 8}});
  Engine engine(design);
  engine.prepare(kPadsEngineRate);
  engine.restart_clock(kPadsEngineRate);
  const std::vector<double> keys(std::begin(test::kPadsTestNotes), std::end(test::kPadsTestNotes));
  test::expect_control_sweep_allocates_nothing(engine, design, keys, kPadsEngineRate);

  // The pattern striking and choking, and strikes past the cap of 32.
  engine.restart_clock(kPadsEngineRate);
  std::vector<float> left(512);
  std::vector<float> right(512);
  PadsState& state = EngineTestAccess::state<PadsModel>(engine);
  std::size_t most = 0;
  // The counters start after the buffers and the engine are set up, so they cover only the notes
  // and renders of the loop.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int b = 0; b < 200; ++b) {
    for (int n = 0; n < 40; ++n) (void)engine.note_on(test::kPadsTestNotes[(b + n) % 6], kPadsEngineRate, false);
    // Sampled between the notes and the render, when the pool is fullest.
    most = std::max(most, state.pool.voices.size());
    engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
  EXPECT_EQ(most, kKitMaxVoices);
  // The notes alone make 200 × 40 = 8,000 strikes, so a higher count proves that the pattern
  // struck as well.
  EXPECT_GT(state.pool.trigger_count, 8000U);
}

}  // namespace
}  // namespace engine
