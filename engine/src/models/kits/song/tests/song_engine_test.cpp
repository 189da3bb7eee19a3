/*
 * Checks the Song from single step decisions up to the whole engine. The lower tests hand a bare
 * SongKit a step or a beat window and look at the queued events; the others drive an engine
 * through SongRig and read the voice pool, the player state and the rendered channels. Onset
 * frames are worked back from how many frames a voice has already rendered, and new strikes are
 * recognised by the pool's trigger count. Many expected values follow from the test design's
 * built-in arrangement, so a change to that table changes them too.
 */
#include "engine/src/models/kits/song/song.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/kits/song/tests/song_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/kit_engine_rig.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

// The frame counts worked out in these tests, such as 24,000 for an eighth at 60 bpm, hold only at
// this rate.
constexpr double kSongEngineRate = 48000.0;
// At 120 bpm and 48 kHz an eighth is 12,000 frames.
constexpr std::size_t kSongEighth = 12000;

struct SongRig : test::KitEngineRig<SongModel> {
  explicit SongRig(const EngineDesign& design) : KitEngineRig(design, kSongEngineRate) {}
  // (row, tune) of the voices struck since `serial`.
  std::vector<std::pair<std::size_t, double>> struck_since(std::uint64_t serial) {
    std::vector<std::pair<std::size_t, double>> out;
    for (const KitVoice& voice : state().pool.voices) {
      if (voice.serial > serial) out.emplace_back(voice.row, voice.params.tune);
    }
    return out;
  }
};

using Strikes = std::vector<std::pair<std::size_t, double>>;

// The strikes (row, tune) the player queues for the absolute step `step`.
Strikes song_strikes_of_step(SongKit& kit, const SongSettings& settings, std::int64_t step) {
  // Leaves exactly one step in the queue, at frame offset 0, so the events that follow belong to
  // that step alone.
  kit.steps.clear();
  (void)kit.steps.push({0, step});
  // The helper does not clear `kit.events` itself. TheLastKeySetsTheKeyOfBassAndChord calls it
  // repeatedly on one kit and reads by index, so this call has to rebuild the list rather than
  // append to it.
  song_step_events(kit, settings);
  Strikes out;
  for (const KitEvent& event : kit.events.view()) out.emplace_back(event.row, event.value);
  return out;
}

// An absolute step splits into a section and a position of eleven steps each, and the sections
// repeat after 121 steps. Step 132 is 12 * 11, so it has position 0 in section 12 mod 11 = 1,
// whose switches are numbered 2. Strikes are compared in order, because the player queues drum,
// bass, chord and accent in that sequence. A bass tune of 19 is the octave plus a fifth, 12 + 7,
// and 17 is the octave plus a root of 5.
TEST(SongPlayer, StepsStrikeTheirParts) {
  struct Case {
    const char* what;
    ControlValues values;
    std::int64_t step;
    Strikes strikes;
  };
  const Case cases[] = {
      // Drum, bass at the octave (65.4 Hz from the 32.7 Hz row), chord, then
      // the accent's clap and cowbell.
      {"rock 1 step 0", test::song_all_parts_on(), 0, {{0, 0.0}, {8, 12.0}, {9, 0.0}, {2, 0.0}, {7, 0.0}}},
      // Its chord pattern rests on step 5: the bass's fifth alone.
      {"funk step 5", test::song_all_parts_on({{"rhythm", 2}}), 5, {{8, 19.0}}},
      {"funk step 2", test::song_all_parts_on({{"rhythm", 2}}), 2, {{1, 0.0}}},
      {"funk step 3", test::song_all_parts_on({{"rhythm", 2}}), 3, {{8, 12.0}}},
      {"rock 1 step 3 hat", test::song_all_parts_on(), 3, {{3, 0.0}}},
      {"rock 1 step 7 bass", test::song_all_parts_on({{"root", 5}}), 7, {{8, 17.0}}},
      {"samba step 1", test::song_all_parts_on({{"rhythm", 6}}), 1, {{3, 0.0}}},
      {"march step 8", test::song_all_parts_on({{"rhythm", 9}}), 8, {{0, 0.0}, {8, 19.0}, {2, 0.0}, {7, 0.0}}},
      {"reggae step 3", test::song_all_parts_on({{"rhythm", 7}}), 3, {{3, 0.0}, {9, 0.0}}},
      // Step 11 is section 1's first step: it reads the switches numbered 2.
      // The accent follows the patterns, not the drum part.
      {"section 2 drum off", test::song_all_parts_on({{"arr_drum_2", 0}}), 11,
       {{8, 12.0}, {9, 0.0}, {2, 0.0}, {7, 0.0}}},
      {"section 1 still on", test::song_all_parts_on({{"arr_drum_2", 0}}), 0,
       {{0, 0.0}, {8, 12.0}, {9, 0.0}, {2, 0.0}, {7, 0.0}}},
      // Step 121 is back in section 0.
      {"step 121", test::song_all_parts_on({{"arr_drum_1", 0}}), 121, {{8, 12.0}, {9, 0.0}, {2, 0.0}, {7, 0.0}}},
      {"step 121 not section 2", test::song_all_parts_on({{"arr_drum_2", 0}}), 121,
       {{0, 0.0}, {8, 12.0}, {9, 0.0}, {2, 0.0}, {7, 0.0}}},
      {"step 132 reads switch 2", test::song_all_parts_on({{"arr_drum_2", 0}}), 132,
       {{8, 12.0}, {9, 0.0}, {2, 0.0}, {7, 0.0}}},
      // A step before beat 0 belongs to the last section (ROCK 1's
      // position 10: the bass alone).
      {"step -1 in section 11", test::song_all_parts_on({{"arr_bass_11", 0}}), -1, {}},
      {"step -1 not section 1", test::song_all_parts_on({{"arr_bass_1", 0}}), -1, {{8, 12.0}}},
      {"part off", test::song_all_parts_on({{"part_bass", 0}}), 0, {{0, 0.0}, {9, 0.0}, {2, 0.0}, {7, 0.0}}},
      // The built-in arrangement: section 1 plays drum and chord.
      {"table's arrangement", {}, 0, {{0, 0.0}, {9, 0.0}}},
  };
  for (const Case& c : cases) {
    const EngineDesign design = test::song_test_design();
    // A new kit for each case, because a kit remembers the root set by the last melodic key.
    SongKit kit;
    EXPECT_EQ(song_strikes_of_step(kit, song_settings(design, c.values), c.step), c.strikes) << c.what;
  }
}

TEST(SongPlayer, SwingDelaysTheOddEighths) {
  struct Case {
    double swing;
    std::uint64_t odd_offset;
  };
  // One beat over 800 frames: step 1 at 0.5 beat, or 0.175 beat later at
  // full swing (1 acts as 0.7).
  const Case cases[] = {{0.0, 400}, {0.7, 540}, {1.0, 540}, {0.2, 440}};
  for (const Case& c : cases) {
    SongKit kit;
    kit.running = true;
    SongSettings settings = song_settings(test::song_test_design(), {});
    settings.swing = c.swing;
    (void)song_render_voices(kit, settings, 800, KitWindow{1, 0.0, 1.0});
    // Stops the case here if the window did not yield exactly steps 0 and 1, since the next lines
    // index both.
    ASSERT_EQ(kit.steps.view().size(), 2U) << c.swing;
    EXPECT_EQ(kit.steps.view()[0].offset, 0U);
    EXPECT_NEAR(static_cast<double>(kit.steps.view()[1].offset), static_cast<double>(c.odd_offset), 1.0)
        << c.swing;
  }
}

// Keys below 48 go through the drum map by rounded note and leave the key root unset. From 48 up,
// the `sound` control picks the row, the tune is the note minus 60, and the root is the rounded
// note modulo 12. So 60.5 gives tune 0.5 but root 1, from 61, while 127 gives 67 semitones held to
// 36 and root 127 mod 12 = 7.
TEST(SongKeys, KeysStrikeTheirRows) {
  struct Case {
    double note;
    double sound;
    std::optional<std::size_t> row;
    double tune;
    std::optional<double> key_root;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {36, 1, 0, 0.0, std::nullopt},   {36.4, 1, 0, 0.0, std::nullopt}, {38, 1, 1, 0.0, std::nullopt},
      {39, 1, 2, 0.0, std::nullopt},   {42, 1, 3, 0.0, std::nullopt},   {41, 1, 4, 0.0, std::nullopt},
      {43, 1, 5, 0.0, std::nullopt},   {45, 1, 6, 0.0, std::nullopt},   {47, 1, 7, 0.0, std::nullopt},
      // The snare two semitones up, in D.
      {62, 1, 1, 2.0, 2.0},
      {60.5, 4, 4, 0.5, 1.0},
      {48, 7, 7, -12.0, 0.0},
      {95, 0, 0, 35.0, 11.0},
      // Held at three octaves.
      {96, 2, 2, 36.0, 0.0},
      {127, 3, 3, 36.0, 7.0},
      {44, 1, std::nullopt, 0.0, std::nullopt},
      // Below 48 before rounding, so the drum map, where 48 has no voice.
      {47.6, 1, std::nullopt, 0.0, std::nullopt},
      {10, 1, std::nullopt, 0.0, std::nullopt},
      {nan, 1, std::nullopt, 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    // The rig is rebuilt for each case, so neither a voice nor a key root left by an earlier note
    // can satisfy the checks.
    SongRig rig(test::song_test_design({{"sound", c.sound}}));
    rig.on(c.note);
    const SongKit& kit = rig.state();
    ASSERT_EQ(kit.pool.voices.size(), c.row ? 1U : 0U) << c.note;
    EXPECT_EQ(kit.key_root, c.key_root) << c.note;
    // A note without a row must leave the pool empty, so there is no voice to inspect.
    if (!c.row) continue;
    const KitVoice& voice = kit.pool.voices[0];
    EXPECT_EQ(voice.row, *c.row) << c.note;
    EXPECT_EQ(voice.params.tune, c.tune) << c.note;
    // Keys strike at the drums' level, whatever the row.
    EXPECT_DOUBLE_EQ(voice.params.level, kSongVoiceTable[*c.row].gain * 1.0) << c.note;
    EXPECT_EQ(voice.params.attack, kSongVoiceTable[*c.row].attack_default) << c.note;
    EXPECT_EQ(voice.params.decay, kSongVoiceTable[*c.row].decay_default) << c.note;
    EXPECT_EQ(voice.params.velocity, 1.0) << c.note;
    EXPECT_EQ(voice.sample_rate, kSongEngineRate) << c.note;
  }
}

// A played key takes precedence over the `root` control. Root 5 first puts the bass at 12 + 5 =
// 17; after key 62, whose root is 2, the same settings give 14 for the bass and 2 for the chord.
TEST(SongKeys, TheLastKeySetsTheKeyOfBassAndChord) {
  SongRig rig(test::song_test_design({{"root", 5}}));
  const SongSettings settings = song_settings(EngineTestAccess::design(rig.engine), test::song_all_parts_on());
  // Index 1 is the bass and index 2 the chord, because with all parts on the drum is queued first
  // at step 0.
  EXPECT_EQ(song_strikes_of_step(rig.state(), settings, 0)[1], (std::pair<std::size_t, double>{8, 17.0}));
  rig.on(62);
  const Strikes in_d = song_strikes_of_step(rig.state(), settings, 0);
  EXPECT_EQ(in_d[1], (std::pair<std::size_t, double>{8, 14.0}));
  EXPECT_EQ(in_d[2], (std::pair<std::size_t, double>{9, 2.0}));
  // A drum key leaves the key as it is.
  rig.on(36);
  EXPECT_EQ(rig.state().key_root, 2.0);
}

// A strike's level is its row's gain times the mix control of the part that struck it. Clap and
// cowbell both belong to the accent, so both take mix_acc: 0.75 * 0.75 and 0.6 * 0.75. The part
// and section switches in the design are needed for the bass and accent to strike at step 0.
TEST(SongPlayer, StrikesTakeTheirPartsLevels) {
  SongRig rig(test::song_test_design(
      {{"mix_drum", 0.5}, {"mix_bass", 0.25}, {"mix_chord", 0.125}, {"mix_acc", 0.75}, {"part_acc", 1},
       {"arr_acc_1", 1}, {"arr_bass_1", 1}}));
  rig.engine.restart_clock(kSongEngineRate);
  rig.render();
  std::vector<std::pair<std::size_t, double>> levels;
  for (const KitVoice& voice : rig.state().pool.voices) levels.emplace_back(voice.row, voice.params.level);
  const std::vector<std::pair<std::size_t, double>> want = {
      {0, 0.9 * 0.5}, {8, 0.9 * 0.25}, {9, 0.7 * 0.125}, {2, 0.75 * 0.75}, {7, 0.6 * 0.75}};
  EXPECT_EQ(levels, want);
}

// A running engine clock drives the pattern if either the Song was started or `run` is on, and the
// Song's own clock then stays at 0. Without an engine clock only `run` decides, and the own clock
// advances: 480 frames at 90 bpm are 0.015 beat.
TEST(SongClock, WhichClockPlays) {
  struct Case {
    const char* what;
    bool engine_clock;  // the engine's clock restarted (which also starts the Song)
    bool started;       // the Song's running flag after that
    double run;
    bool plays;
    bool own_clock_moves;
  };
  const Case cases[] = {
      {"engine clock, started", true, true, 0, true, false},
      {"engine clock, not started, run on", true, false, 1, true, false},
      {"engine clock, not started, run off", true, false, 0, false, false},
      {"no clock, run on", false, false, 1, true, true},
      {"no clock, run on, started", false, true, 1, true, true},
      {"no clock, run off, started", false, true, 0, false, false},
      {"no clock, run off", false, false, 0, false, false},
  };
  for (const Case& c : cases) {
    SongRig rig(test::song_test_design({{"run", c.run}, {"tempo", 90}}));
    if (c.engine_clock) rig.engine.restart_clock(kSongEngineRate);
    // Set after restart_clock, which turns the flag on itself; the other order would lose the
    // case's value.
    rig.state().running = c.started;
    rig.on(42);
    // Read after the key strike, so that only strikes made by the pattern raise the count.
    const std::uint64_t before = rig.state().pool.trigger_count;
    rig.render(480);
    EXPECT_EQ(rig.state().pool.trigger_count > before, c.plays) << c.what;
    EXPECT_EQ(rig.state().player.last_step.has_value(), c.plays) << c.what;
    // 480 frames at 90 bpm and 48 kHz.
    EXPECT_DOUBLE_EQ(rig.state().clock, c.own_clock_moves ? 480.0 * 90.0 / 60.0 / kSongEngineRate : 0.0) << c.what;
    // The key's hat sounds either way.
    EXPECT_TRUE(std::ranges::any_of(rig.channel(kSongHat), [](float y) { return y != 0.0F; })) << c.what;
  }
}

// The block of 333 frames does not divide 24,000, so later eighths fall inside blocks rather than
// on their edges. A step that is lost or played twice at a block edge would show in the lists.
TEST(SongClock, OwnClockPlaysEachEighthOnceAcrossBlocks) {
  // 60 bpm: an eighth is 24,000 frames at 48 kHz.
  SongRig rig(test::song_test_design({{"run", 1}, {"tempo", 60}}));
  // The table's arrangement plays ROCK 1's drum and chord: steps 0, 3
  // and 4 strike, 1 and 2 rest.
  std::vector<std::int64_t> steps;
  std::vector<std::size_t> strikes;
  std::size_t frame = 0;
  // Stops after 360 blocks, at frame 119,880, just before step 5 would begin at 120,000.
  while (frame + 333 <= 5 * 24000) {
    const std::optional<std::int64_t> before = rig.state().player.last_step;
    const std::uint64_t struck = rig.state().pool.trigger_count;
    rig.render(333);
    const std::optional<std::int64_t> after = rig.state().player.last_step;
    // Looking once per block is enough, as a block is far shorter than an eighth and cannot hold
    // two steps.
    if (after && after != before) steps.push_back(*after);
    if (rig.state().pool.trigger_count > struck) {
      // The newest voice has rendered from its onset to the block's end, so taking its age from
      // the end gives the onset. A block adds one entry however many voices it strikes, which is
      // why step 0 counts once although drum and chord both sound.
      strikes.push_back(frame + 333 - static_cast<std::size_t>(rig.state().pool.voices.back().frames));
    }
    frame += 333;
  }
  EXPECT_EQ(steps, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  ASSERT_EQ(strikes.size(), 3U);
  EXPECT_EQ(strikes[0], 0U);
  EXPECT_NEAR(static_cast<double>(strikes[1]), 3.0 * 24000.0, 1.0);
  EXPECT_NEAR(static_cast<double>(strikes[2]), 4.0 * 24000.0, 1.0);
}

// Plays almost the whole first section on the engine's clock and compares each strike's frame, row
// and tune with ROCK 1's patterns. The bass rests at step 8 and the chord plays there, for
// example, so only row 9 is expected at 8 * 12,000.
TEST(SongEngine, StepsStrikeAtTheFramesOfTheirEighths) {
  // The table's arrangement with the bass on in section 1; ROCK 1, root C.
  SongRig rig(test::song_test_design({{"arr_bass_1", 1}}));
  // Starting restarts the clock: the first block plays step 0.
  ASSERT_TRUE(rig.engine.start_sequencer(kSongEngineRate));
  struct Strike {
    std::size_t frame;
    std::size_t row;
    double tune;
  };
  std::vector<Strike> heard;
  std::size_t frame = 0;
  constexpr std::size_t kBlock = 256;
  // Only whole blocks that end within the section are rendered, so step 11 and the switches of
  // section 2 stay out of the result.
  while (frame + kBlock <= 11 * kSongEighth) {
    const std::uint64_t before = rig.state().pool.trigger_count;
    rig.render(kBlock);
    for (const KitVoice& voice : rig.state().pool.voices) {
      // Voices from earlier blocks may still be sounding; a serial above the count taken before
      // the render marks a new one.
      if (voice.serial <= before) continue;
      const std::size_t at = kBlock - static_cast<std::size_t>(voice.frames);
      heard.push_back({frame + at, voice.row, voice.params.tune});
      // The onset is in the struck row's own channel.
      const std::span<const float> out = rig.channel(voice.row);
      // Accepts a sound in any of the first eight frames, since a voice may begin on a zero
      // sample. The range is cut at the block's end for a strike in its last frames.
      EXPECT_TRUE(std::any_of(out.begin() + static_cast<std::ptrdiff_t>(at),
                              out.begin() + static_cast<std::ptrdiff_t>(std::min(at + 8, kBlock)),
                              [](float y) { return y != 0.0F; }))
          << voice.row << " at " << frame + at;
    }
    frame += kBlock;
  }
  const std::size_t e = kSongEighth;
  const std::vector<Strike> want = {
      {0, 0, 0.0},      {0, 8, 12.0},      {0, 9, 0.0},  {3 * e, 3, 0.0}, {4 * e, 8, 12.0},
      {4 * e, 9, 0.0},  {6 * e, 1, 0.0},   {7 * e, 8, 12.0}, {8 * e, 9, 0.0}, {9 * e, 3, 0.0},
      {10 * e, 8, 12.0},
  };
  // The engine's beats reach a frame's step up to a frame early.
  ASSERT_EQ(heard.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(heard[i].frame), static_cast<double>(want[i].frame), 1.0) << i;
    EXPECT_EQ(heard[i].row, want[i].row) << i;
    EXPECT_EQ(heard[i].tune, want[i].tune) << i;
  }
}

// Runs the stored design fixture instead of the design built by the test helper, to show that it
// selects the Song model, answers both kinds of key and produces an audible signal on the left
// output.
TEST(SongEngine, TheInstantiatedFixtureStrikesAndSounds) {
  SongRig rig(test::instantiate_fixture(test::read_design_fixture("song")));
  ASSERT_TRUE(EngineTestAccess::plays<SongModel>(rig.engine));
  rig.on(36);
  rig.on(62);
  ASSERT_EQ(rig.state().pool.voices.size(), 2U);
  EXPECT_EQ(rig.state().pool.voices[0].row, 0U);
  EXPECT_EQ(rig.state().key_root, 2.0);
  rig.render(2048);
  EXPECT_GT(*std::ranges::max_element(rig.left), 0.01F);
}

// A voice must last at least 1.3 decays plus 0.05 s and be gone within one further block, as the
// pool is looked at only after a block. The bass drum's decay of 0.5 gives 0.7 s, or 33,600
// frames, so it leaves after 132 blocks of 256, at 33,792.
TEST(SongEngine, StrikesEndByTheirFinishedTest) {
  const EngineDesign design = test::song_test_design();
  const SongSettings settings = song_settings(design, {});
  for (std::size_t row = 0; row < kSongVoiceCount; ++row) {
    SongKit kit;
    kit.pool.sample_rate = kSongEngineRate;
    song_strike(kit, settings, row, kSongEngineRate, 1.0, 0.0);
    const double ends = kSongVoiceTable[row].decay_default * 1.3 + 0.05;
    std::size_t frames = 0;
    bool sounded = false;
    // The frame limit ends the loop if a voice never finishes. It is over four seconds, well past
    // the 0.7 s of the longest row.
    while (!kit.pool.voices.empty() && frames < 200000) {
      const std::span<const float> planar = song_render_voices(kit, settings, 256, KitWindow{});
      for (const float y : planar) {
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_LE(std::abs(y), 1.0F);
        sounded = sounded || y != 0.0F;
      }
      frames += 256;
    }
    const double t = static_cast<double>(frames) / kSongEngineRate;
    EXPECT_GE(t, ends) << row;
    // The small extra term absorbs floating-point rounding when an end falls on a block boundary.
    EXPECT_LT(t, ends + 256.0 / kSongEngineRate + 1e-9) << row;
    EXPECT_TRUE(sounded) << row;
  }
  SongKit kit;
  // kSongVoiceCount is one past the last row, and a strike there must be ignored.
  song_strike(kit, settings, kSongVoiceCount, kSongEngineRate, 1.0, 0.0);
  EXPECT_TRUE(kit.pool.voices.empty());
}

// Stopping, rewinding and restarting leave different states. Stopping holds the player at step 0
// and beat 0, rewinding empties both fields and zeroes the own clock, and restarting also empties
// the last step and zeroes that clock but sets `running`.
TEST(SongEngine, StopRewindAndRestart) {
  SongRig rig(test::song_test_design());
  ASSERT_TRUE(rig.engine.start_sequencer(kSongEngineRate));
  for (int block = 0; block < 100; ++block) rig.render();
  EXPECT_TRUE(rig.state().running);
  // The hundred blocks therefore end between frames 24,000 and 36,000, within the third eighth at
  // 120 bpm.
  EXPECT_EQ(rig.state().player.last_step, 2);
  rig.engine.stop_sequencer();
  EXPECT_FALSE(rig.state().running);
  EXPECT_EQ(rig.state().player.last_step, 0);
  EXPECT_EQ(rig.state().player.window_end, 0.0);
  // Values other than the resting ones are written first, so that the rewind has something to
  // reset.
  rig.state().clock = 3.0;
  rig.state().running = true;
  rig.engine.rewind_sequencer();
  EXPECT_FALSE(rig.state().running);
  EXPECT_FALSE(rig.state().player.last_step.has_value());
  EXPECT_FALSE(rig.state().player.window_end.has_value());
  EXPECT_EQ(rig.state().clock, 0.0);
  rig.state().player = {5, 2.5};
  rig.state().clock = 3.0;
  rig.engine.restart_clock(kSongEngineRate);
  EXPECT_TRUE(rig.state().running);
  EXPECT_FALSE(rig.state().player.last_step.has_value());
  EXPECT_EQ(rig.state().clock, 0.0);
  const std::string status = rig.engine.status_json();
  EXPECT_NE(status.find(R"("design":"the Song's four lanes on the master clock")"), std::string::npos) << status;
  // Nothing has been rendered since the restart, so no step has been played and the status reports
  // null rather than 0.
  EXPECT_NE(status.find(R"("step":null)"), std::string::npos) << status;
}

// Exercises rendering, key strikes, a full voice pool and the change from one clock to the other
// while heap and lock calls are counted; both counts must stay at zero. Tempo 240 and the added
// parts make the pattern dense.
TEST(SongEngine, Guard) {
  const EngineDesign design = test::song_test_design(
      {{"arr_bass_1", 1}, {"arr_acc_1", 1}, {"tempo", 240}, {"swing", 0.5}});
  Engine engine(design);
  engine.prepare(kSongEngineRate);
  const double keys[] = {36, 38, 42, 62, 70};
  test::expect_control_sweep_allocates_nothing(engine, design, keys, kSongEngineRate);

  // Binding the control, sizing the buffers and rendering a first block come before the counters,
  // so their allocations are not counted.
  const std::size_t run = engine.bind_value("run");
  std::vector<float> left(256);
  std::vector<float> right(256);
  engine.restart_clock(kSongEngineRate);
  engine.render(left, right);
  SongKit& kit = EngineTestAccess::state<SongModel>(engine);
  const std::uint64_t struck = kit.pool.trigger_count;
  {
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    // The pattern on the engine's clock, keys past the cap of 32 voices.
    for (int block = 0; block < 400; ++block) {
      if (block % 4 == 0) {
        for (const double key : keys) (void)engine.note_on(key, kSongEngineRate, false);
      }
      engine.render(left, right);
    }
    // A burst of strikes between two blocks: the choked voices still fade,
    // so the pool reaches its cap and the oldest go.
    const std::uint64_t before_burst = kit.pool.trigger_count;
    // Five rounds of eight keys make 40 strikes with no render between them, more than the pool
    // can hold. The trigger count must still rise by 40 while the pool stays at its cap.
    for (int round = 0; round < 5; ++round) {
      for (const double key : {36.0, 38.0, 39.0, 42.0, 41.0, 43.0, 45.0, 47.0}) {
        (void)engine.note_on(key, kSongEngineRate, false);
      }
    }
    EXPECT_EQ(kit.pool.trigger_count, before_burst + 40);
    EXPECT_EQ(kit.pool.voices.size(), kKitMaxVoices);
    engine.render(left, right);
    // Then the Song's own clock with the engine's stopped.
    engine.stop_sequencer();
    // With the engine's clock stopped, `run` is what lets the Song's own clock take over.
    engine.set_value(run, 1.0, "test");
    for (int block = 0; block < 400; ++block) engine.render(left, right);
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
  EXPECT_GT(kit.pool.trigger_count, struck + 400);
  // Shows that the last 400 blocks really ran on the Song's own clock: 102,400 frames at 240 bpm
  // come to about 8.5 beats.
  EXPECT_GT(kit.clock, 1.0);
  EXPECT_LE(kit.pool.voices.size(), kKitMaxVoices);
}

}  // namespace
}  // namespace engine
