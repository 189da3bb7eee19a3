/*
 * Drives the Strain model from two ends: through an `Engine`, pressing keys, rendering blocks and
 * then looking into the model's state, and by calling the arpeggiator pattern and effect functions
 * on their own. The engine tests mostly share a rig that prepares the engine on construction, so a
 * test has only to set controls, press keys and render. Order matters in them: letting the hold go
 * or switching the arpeggiator on is followed by a render before the state is checked. The
 * allocation tests at the end move controls under sounding notes and expect no heap calls.
 */
#include "engine/src/models/strain/strain.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/strain/tests/strain_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"
#include "engine/src/tests/model_sound_checks.h"

namespace engine {
namespace {

constexpr double kStrainRate = 48000.0;

EngineDesign strain_design_with(std::initializer_list<std::pair<std::string, double>> values) {
  EngineDesign design = test::strain_test_design();
  test::store(design, values);
  return design;
}

// Holds one prepared engine and the buffers of the latest block. `state()` returns a reference
// into the engine, so what a test reads through it changes with the next key or block.
struct StrainRig {
  explicit StrainRig(const EngineDesign& design) : engine(design) { engine.prepare(kStrainRate); }
  StrainState& state() { return EngineTestAccess::strain(engine); }
  void on(double note, double rate = kStrainRate) { (void)engine.note_on(note, rate, false); }
  void off(double note) { engine.note_off(note); }
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
  }
  // Lists the notes in the order of the voice list, so a test can see which slot was stolen: the
  // new note appears in the old one's place.
  std::vector<double> notes() {
    std::vector<double> n;
    for (const StrainVoice& v : state().voices) n.push_back(v.note);
    return n;
  }
  Engine engine;
  std::vector<float> left;
  std::vector<float> right;
};

TEST(StrainNotes, StealsTheReleasedOrElseTheEarliestStarted) {
  StrainRig rig(strain_design_with({{"voices", 4}}));
  for (const double n : {60.0, 61.0, 62.0, 63.0}) rig.on(n);
  rig.on(64.0);  // all four held: the earliest started (60) gives way
  EXPECT_EQ(rig.notes(), (std::vector<double>{64, 61, 62, 63}));
  rig.off(62.0);
  rig.on(65.0);  // the released one goes first, though 61 started earlier
  EXPECT_EQ(rig.notes(), (std::vector<double>{64, 61, 65, 63}));
  // The same note again reuses its voice, sounding or releasing.
  rig.off(63.0);
  rig.on(63.0);
  rig.on(61.0);
  EXPECT_EQ(rig.notes(), (std::vector<double>{64, 61, 65, 63}));
  // Each start takes the next stamp, counting from 1: the first four keys took 1 to 4, 64 took 5,
  // 65 took 6 and the repeated 63 took 7. The repeat of 61 comes later and leaves this slot alone.
  EXPECT_EQ(rig.state().voices[3].start_stamp, 7U);
  EXPECT_TRUE(rig.state().voices[3].gate);
}

TEST(StrainNotes, TwinFillsTwelveVoicesWithSixKeys) {
  StrainRig rig(strain_design_with({{"twin_mode", 1}, {"voices", 12}}));
  // Each key starts a pair side by side in the list, layer 0 then layer 1, so six keys fill twelve
  // slots and a slot's parity gives its layer.
  for (int k = 0; k < 6; ++k) rig.on(60.0 + k);
  ASSERT_EQ(rig.state().voices.size(), 12U);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(rig.state().voices[i].layer, i % 2);
  rig.on(70.0);  // a seventh key steals two
  EXPECT_EQ(rig.state().voices.size(), 12U);
  const std::vector<double> notes = rig.notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), 70.0), 2);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), 60.0), 0);
}

TEST(StrainNotes, LowerVoiceCountRemovesNoneButSteals) {
  EngineDesign design = test::strain_test_design();
  StrainRig rig(design);
  for (int k = 0; k < 6; ++k) rig.on(60.0 + k);
  const std::size_t slot = rig.engine.bind_value("voices");
  // Six voices sound when the limit drops to two. The new key takes the slot of the earliest and
  // the list keeps its length, so it can be longer than the current `voices` value.
  rig.engine.set_value(slot, 2.0, "test");
  rig.on(70.0);
  EXPECT_EQ(rig.state().voices.size(), 6U);
  EXPECT_EQ(rig.notes()[0], 70.0);
}

TEST(StrainNotes, LegatoMovesTheSoundingVoiceWithoutARestart) {
  for (const double mode : {1.0, 2.0}) {
    StrainRig rig(strain_design_with({{"key_mode", mode}, {"glide", 0.1}}));
    rig.on(60.0);
    // 4,800 samples are 0.1 s, far past the 0.002 s attack (96 samples), so an attack stage seen
    // after the second key can only mean a restart.
    rig.render(4800);
    ASSERT_EQ(rig.state().voices.size(), 1U);
    const std::uint8_t before = rig.state().voices[0].env2.stage;
    EXPECT_NE(before, kStrainAttack);
    rig.on(64.0);
    ASSERT_EQ(rig.state().voices.size(), 1U);
    const StrainVoice& v = rig.state().voices[0];
    EXPECT_EQ(v.note, 64.0);
    EXPECT_EQ(v.current_pitch, 60.0);  // glides from the sounding pitch
    EXPECT_DOUBLE_EQ(v.glide_step, 4.0 / 4800.0);
    EXPECT_EQ(v.env2.stage, mode == 1.0 ? kStrainAttack : before) << mode;
    // The key let go: back to the key still down, retriggered only in MONO.
    rig.render(256);
    rig.off(64.0);
    EXPECT_EQ(rig.state().voices[0].note, 60.0);
    EXPECT_TRUE(rig.state().voices[0].gate);
    EXPECT_EQ(rig.state().voices[0].env2.stage, mode == 1.0 ? kStrainAttack : kStrainRelease) << mode;
  }
}

TEST(StrainNotes, GlideStartsAtTheLastNoteEvenAfterTheRelease) {
  StrainRig rig(strain_design_with({{"glide", 0.05}}));
  rig.on(50.0);  // the first note has none to glide from
  EXPECT_EQ(rig.state().voices[0].glide_step, 0.0);
  rig.off(50.0);
  // 200 blocks of 256 are 51,200 samples, over a second, while the release falls to a tenth every
  // 0.1 s. With the voice gone from the list, the glide start checked next has to come from a note
  // remembered outside the voices.
  for (int b = 0; b < 200; ++b) rig.render();
  EXPECT_TRUE(rig.state().voices.empty());
  rig.on(62.0);
  EXPECT_EQ(rig.state().voices[0].current_pitch, 50.0);
  EXPECT_DOUBLE_EQ(rig.state().voices[0].glide_step, 12.0 / 2400.0);
}

TEST(StrainNotes, HoldKeepsNotesUntilLetGo) {
  EngineDesign design = strain_design_with({{"hold", 1}});
  StrainRig rig(design);
  rig.on(60.0);
  rig.off(60.0);
  EXPECT_EQ(rig.state().sustained, (std::vector<double>{60}));
  EXPECT_TRUE(rig.state().voices[0].gate);
  rig.engine.set_value(rig.engine.bind_value("hold"), 0.0, "test");
  rig.render();
  EXPECT_TRUE(rig.state().sustained.empty());
  // The released voice may have ended within the block and left the list.
  for (const StrainVoice& voice : rig.state().voices) EXPECT_FALSE(voice.gate);
}

TEST(StrainArpeggiator, PatternsByMode) {
  std::vector<double> order;
  std::vector<double> pattern;
  struct Row {
    std::vector<double> pool;
    std::uint64_t mode;
    std::uint64_t octaves;
    std::vector<double> pattern;
  };
  // Mode 1 goes up, 2 down, 3 up and back, and 4 keeps the order of the pool. Up and back does not
  // repeat the end notes, so 60, 64, 67 is followed by 64 alone, and two notes give just 60, 64.
  // The second octave repeats the whole run 12 higher: 60 64 67 64, then 72 76 79 76.
  const Row rows[] = {
      {{64, 60, 67}, 3, 2, {60, 64, 67, 64, 72, 76, 79, 76}},
      {{64, 60, 67}, 1, 1, {60, 64, 67}},
      {{64, 60, 67}, 2, 1, {67, 64, 60}},
      {{64, 60, 67}, 4, 2, {64, 60, 67, 76, 72, 79}},
      {{64, 60}, 3, 1, {60, 64}},
      {{64}, 3, 1, {64}},
  };
  for (const Row& row : rows) {
    strain_arp_pattern(row.pool, row.mode, row.octaves, order, pattern);
    EXPECT_EQ(pattern, row.pattern) << row.mode;
  }
}

TEST(StrainArpeggiator, UpDownOverTwoOctavesStepsAtChunksForHalfAStep) {
  // 120 a minute in sixteenths: a step of 6,000 samples, each note 3,000.
  StrainRig rig(strain_design_with({{"arp_mode", 3}, {"arp_octaves", 2}, {"arp_clock", 2}, {"clock_tempo", 120}}));
  for (const double n : {60.0, 64.0, 67.0}) rig.on(n);
  EXPECT_TRUE(rig.state().voices.empty());  // notes only join the held keys
  std::vector<double> played;
  std::uint64_t starts = 0;
  // 110 chunks of 512 are 56,320 samples. Steps fall due every 6,000 from 0, so the ninth, the
  // wrap back to 60, is due at 48,000 with chunks to spare.
  for (int chunk = 0; chunk < 110; ++chunk) {
    rig.render(512);
    // A changed start count marks a new step; at 6,000 samples a step, one chunk cannot hold two.
    // A start without a note is recorded as -1 and fails the comparison.
    if (rig.state().voice_starts != starts) {
      starts = rig.state().voice_starts;
      played.push_back(rig.state().arp.note.value_or(-1.0));
    }
  }
  ASSERT_GE(played.size(), 9U);
  EXPECT_EQ(std::vector<double>(played.begin(), played.begin() + 9),
            (std::vector<double>{60, 64, 67, 64, 72, 76, 79, 76, 60}));
  // A note sounds half a step: 3,000 samples lie within six chunks.
  StrainRig gate(strain_design_with({{"arp_mode", 1}, {"arp_clock", 2}, {"clock_tempo", 120}}));
  gate.on(60.0);
  gate.render(512);
  // With the chunk before, these five make 3,072 samples, yet the note is still set: its end at
  // 3,000 is acted on at the start of a chunk, and the sixth started at 2,560. The seventh starts
  // at 3,072 and lets it go.
  for (int chunk = 1; chunk < 6; ++chunk) {
    gate.render(512);
    EXPECT_TRUE(gate.state().arp.note.has_value()) << chunk;
  }
  gate.render(512);
  EXPECT_FALSE(gate.state().arp.note.has_value());
}

TEST(StrainArpeggiator, SustainedNotesStayInThePattern) {
  StrainRig rig(strain_design_with({{"arp_mode", 1}, {"hold", 1}, {"arp_clock", 3}, {"clock_tempo", 999}}));
  rig.on(64.0);
  rig.on(60.0);
  rig.off(64.0);
  rig.off(60.0);
  // The keys are up, but the pattern also draws on `sustained`, so the steps below go on, rising
  // from 60 although 64 was pressed first.
  EXPECT_TRUE(rig.state().held.empty());
  EXPECT_EQ(rig.state().sustained, (std::vector<double>{64, 60}));
  std::vector<double> played;
  std::uint64_t starts = 0;
  for (int chunk = 0; chunk < 8; ++chunk) {
    rig.render(512);
    if (rig.state().voice_starts != starts) {
      starts = rig.state().voice_starts;
      played.push_back(rig.state().arp.note.value_or(-1.0));
    }
  }
  ASSERT_GE(played.size(), 3U);
  EXPECT_EQ(std::vector<double>(played.begin(), played.begin() + 3), (std::vector<double>{60, 64, 60}));
  // All notes off under hold keeps them; letting the hold go ends the arpeggio.
  rig.engine.all_notes_off();
  EXPECT_EQ(rig.state().sustained.size(), 2U);
  rig.engine.set_value(rig.engine.bind_value("hold"), 0.0, "test");
  rig.render(512);
  EXPECT_FALSE(rig.state().arp.active);
  for (const StrainVoice& v : rig.state().voices) EXPECT_FALSE(v.gate);
}

TEST(StrainArpeggiator, SwitchingOnReleasesTheSoundingVoices) {
  StrainRig rig(test::strain_test_design());
  rig.on(60.0);
  rig.on(64.0);
  rig.render();
  // Both keys are still down when the arpeggiator comes on. The next block closes their gates and
  // plays 60, the lower one, as the first step.
  rig.engine.set_value(rig.engine.bind_value("arp_mode"), 1.0, "test");
  rig.render(256);
  std::size_t gated = 0;
  for (const StrainVoice& v : rig.state().voices) gated += v.gate ? 1 : 0;
  EXPECT_EQ(gated, 1U);  // the first step, at once
  EXPECT_EQ(rig.state().arp.note, 60.0);
}

TEST(StrainEffects, PingPongImpulseCrossesSidesAtHalfTheLevel) {
  StrainSettings s;
  s.volume = 1.0;
  s.delay_send = 1.0;
  s.delay_feedback = 0.5;
  s.delay_time = 0.01;
  StrainFx fx;
  strain_fx_reset(fx, kStrainRate);
  std::vector<double> left;
  std::vector<double> right;
  // Runs past the third echo: the impulse of 0.5 returns at 481 on the left, 962 on the right and
  // 1,443 on the left, halved by the feedback at each crossing (0.5, 0.25, 0.125).
  for (int i = 0; i < 1600; ++i) {
    const StrainFrame f = strain_fx_frame(fx, s, kStrainRate, i == 0 ? 0.5 : 0.0, 0.0);
    left.push_back(f.left);
    right.push_back(f.right);
  }
  // The tap at 480 samples reads the cell written 481 frames before.
  EXPECT_EQ(left[0], 0.5);
  EXPECT_NEAR(left[481], 0.5, 1e-6);
  EXPECT_NEAR(right[962], 0.25, 1e-6);
  EXPECT_NEAR(left[1443], 0.125, 1e-6);
  EXPECT_NEAR(right[481], 0.0, 1e-9);
  EXPECT_NEAR(left[962], 0.0, 1e-6);
}

TEST(StrainEffects, DelayTimeGlidesAndIsClamped) {
  StrainSettings s;
  s.delay_time = 0.01;
  StrainFx fx;
  strain_fx_reset(fx, kStrainRate);
  (void)strain_fx_frame(fx, s, kStrainRate, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(fx.delay_smoothed, 480.0);
  s.delay_time = 0.02;
  (void)strain_fx_frame(fx, s, kStrainRate, 0.0, 0.0);
  // The first frame after a reset took its target, 480, without a glide. Later frames close 0.0005
  // of the gap to the target, here 960, so this one gives 480.24.
  EXPECT_DOUBLE_EQ(fx.delay_smoothed, 480.0 + 480.0 * 0.0005);
  // 0 gives the one-sample floor; the top is 0.693 s.
  StrainFx floor;
  strain_fx_reset(floor, kStrainRate);
  s.delay_time = 0.0;
  (void)strain_fx_frame(floor, s, kStrainRate, 0.0, 0.0);
  EXPECT_EQ(floor.delay_smoothed, 1.0);
  StrainFx top;
  strain_fx_reset(top, kStrainRate);
  s.delay_time = 0.693;
  (void)strain_fx_frame(top, s, kStrainRate, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(top.delay_smoothed, 0.693 * kStrainRate);
}

TEST(StrainEffects, LinesRebuildOnlyForARateMoreThanAHertzAway) {
  StrainFx fx;
  EXPECT_TRUE(strain_fx_stale(fx, 44100.0));
  strain_fx_reset(fx, 44100.0);
  EXPECT_EQ(fx.chorus_line.size(), 1331U);  // floor(0.03 x 44,100) + 8
  EXPECT_EQ(fx.delay_left.size(), 31010U);  // floor(0.703 x 44,100) + 8
  EXPECT_FALSE(strain_fx_stale(fx, 44100.5));
  EXPECT_TRUE(strain_fx_stale(fx, 48000.0));
}

TEST(StrainEffects, KneeBendsAbovePointSix) {
  // The figures fit 0.6 + 0.37 tanh((|x| - 0.6) / 0.37) with the sign of x: for 2.0, tanh(3.784) =
  // 0.99897 gives 0.96962. Up to 0.6 the input passes unchanged.
  EXPECT_NEAR(strain_knee(2.0), 0.96962, 5e-6);
  EXPECT_NEAR(strain_knee(1.0), 0.89363, 5e-6);
  EXPECT_NEAR(strain_knee(-2.0), -0.96962, 5e-6);
  EXPECT_EQ(strain_knee(0.6), 0.6);
  EXPECT_EQ(strain_knee(-0.3), -0.3);
  EXPECT_LT(strain_knee(3.0), 0.97);
  // At a huge input tanh rounds to exactly 1, so the ceiling itself may be reached; at 3.0 the
  // result is still just below it.
  EXPECT_LE(strain_knee(1e9), 0.97);
}

TEST(StrainRender, HardLeftLeavesTheRightSilentAndAFinishedVoiceLeaves) {
  StrainRig rig(strain_design_with({{"pan", -1}}));
  rig.on(57.0);
  double left_energy = 0.0;
  for (int b = 0; b < 10; ++b) {
    rig.render();
    for (const float x : rig.left) left_energy += static_cast<double>(x) * x;
    for (const float x : rig.right) ASSERT_NEAR(x, 0.0F, 1e-7F);
  }
  EXPECT_GT(left_energy, 1e-3);
  rig.off(57.0);
  for (int b = 0; b < 200; ++b) rig.render();
  EXPECT_TRUE(rig.state().voices.empty());
}

TEST(StrainRender, LowRatesStayFinite) {
  for (const double rate : {30.0, 8.0}) {
    StrainRig rig(strain_design_with({{"filter_cutoff", 1.0}, {"delay_send", 0.5}, {"chorus_mix", 0.5}}));
    // The low rate comes in with the note, after the rig was prepared at 48 kHz. 0.45 of it is
    // 13.5 Hz or 3.6 Hz, with the cutoff control fully open.
    rig.on(60.0, rate);
    for (int b = 0; b < 4; ++b) {
      rig.render();
      for (const float x : rig.left) ASSERT_TRUE(std::isfinite(x)) << rate;
    }
  }
}

TEST(StrainSound, HeldNoteInTuneThenSilentAndBounded) {
  test::expect_sound(test::strain_test_design(), {}, "strain test design");
  test::SoundCheck fixture_check;
  fixture_check.release_seconds = 1.3;  // its amplifier lets go in 0.3 s to a tenth
  test::expect_sound(test::instantiate_fixture(test::read_design_fixture("strain")), fixture_check,
                     "strain fixture");
}

// Sixteen keys (steals), glide, retargets, the arpeggiator stepping, hold,
// releases and all-notes-off, with the controls the render reads moving
// and the switches toggling between blocks.
TEST(StrainEngine, NotesArpeggioAndRendersAllocateNothing) {
  StrainRig rig(strain_design_with({{"glide", 0.02}, {"arp_clock", 3}, {"clock_tempo", 999}}));
  std::vector<float> left(512);
  std::vector<float> right(512);
  rig.engine.render(left, right);
  // Every control of the table, bound before the count (binding allocates);
  // the names are the table's own, which live as long as the process.
  std::vector<std::size_t> slots;
  std::vector<std::pair<double, double>> ranges;
  // The loop's reference to the `controls` member keeps the whole temporary design alive until the
  // loop ends. A function returning a reference into the temporary would not do so before C++23.
  for (const Control& control : test::strain_test_design().controls) {
    if (control.name == "arp_mode" || control.name == "hold") continue;
    slots.push_back(rig.engine.bind_value(control.name));
    ranges.emplace_back(control.min, control.max);
  }
  const std::size_t arp = rig.engine.bind_value("arp_mode");
  const std::size_t hold = rig.engine.bind_value("hold");
  // Counting runs from here to the checks at the end, so an allocation for a new binding or a
  // growing vector below this line would be counted too.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 4; ++round) {
    // Each control a third of its range further on, the switches and
    // positions (routing, filter modes, key and twin modes) crossing
    // their steps from round to round.
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // Gives 0, 1/3, 2/3 or 1 of the range. Control 1 gets 1/3, 2/3, 1 and then 0 over the four
      // rounds, so each control meets both of its ends.
      const double share = static_cast<double>((round + i) % 4) / 3.0;
      rig.engine.set_value(slots[i], ranges[i].first + (ranges[i].second - ranges[i].first) * share, "test");
    }
    for (int k = 0; k < 16; ++k) {
      (void)rig.engine.note_on(36.0 + 4 * k, kStrainRate, false);
      rig.engine.render(left, right);
    }
    rig.engine.note_off(40.0);
    rig.engine.set_value(arp, static_cast<double>(1 + round), "test");
    for (int block = 0; block < 6; ++block) rig.engine.render(left, right);
    rig.engine.set_value(hold, 1.0, "test");
    rig.engine.note_off(44.0);
    rig.engine.render(left, right);
    rig.engine.set_value(hold, 0.0, "test");
    rig.engine.set_value(arp, 0.0, "test");
    rig.engine.render(left, right);
    rig.engine.all_notes_off();
    for (int block = 0; block < 20; ++block) rig.engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

TEST(StrainEngine, MovingEveryControlUnderSoundingNotesAllocatesNothing) {
  const EngineDesign design = test::strain_test_design();
  Engine engine(design);
  engine.prepare(48000.0);
  const double keys[] = {40.0, 47.0, 52.0, 59.0, 64.0};
  test::expect_control_sweep_allocates_nothing(engine, design, keys, 48000.0);
}

}  // namespace
}  // namespace engine
