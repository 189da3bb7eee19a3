/*
 * Checks the Console kit at two levels. One rig drives a whole engine through notes, control
 * changes, transport and rendering; the other hands beat windows straight to
 * console_pattern_events with a bare kit and reads back the strikes. The pattern tests depend on
 * call order, because the kit keeps its clock, its held column and its last pad strike from one
 * window to the next. Expected strikes are (frame offset, row) pairs, counted in sixteenths of a
 * beat window. The last tests cover voice endings, the mix level, the voice cap, and heap and lock
 * use.
 */
#include "engine/src/models/kits/console/console.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/src/engine.h"
#include "engine/src/models/kits/console/tests/console_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/kit_engine_rig.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kConsoleEngineRate = 48000.0;
// At 120 bpm and 48 kHz a sixteenth is 6,000 frames.
constexpr std::size_t kConsoleSixteenth = 6000;

// Runs the Console inside a full engine at 48 kHz, for tests that need notes, transport or sound
// rather than strikes alone.
struct ConsoleRig : test::KitEngineRig<ConsoleModel> {
  explicit ConsoleRig(const EngineDesign& design) : KitEngineRig(design, kConsoleEngineRate) {}
  ConsoleKit& kit() { return state(); }
  // Looks the name up on every call, which is fine for a test; the allocation test binds its
  // controls once, before it starts counting.
  void set(std::string_view name, double value) { engine.set_value(engine.bind_value(name), value, "test"); }
};

// The pattern's strikes in a window, as (offset, row).
using ConsoleStrikes = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Copies the events out of the kit, so a result stays valid after a later window refills the event
// list. The order is kept, and the tests compare it exactly.
ConsoleStrikes console_strikes_of(const ConsoleKit& kit) {
  ConsoleStrikes out;
  for (const KitEvent& e : kit.events.view()) out.emplace_back(e.offset, e.row);
  return out;
}

// A running kit and its settings with the given grid, for the pattern alone.
struct ConsolePatternRig {
  // Settings are read once here from the design. Tests that turn a control later write to
  // `settings` directly, and the design keeps its first values.
  explicit ConsolePatternRig(std::initializer_list<std::pair<std::string, double>> values = {},
                      std::initializer_list<double> notes = {})
      : design(test::console_test_design(values, notes)), settings(console_settings(design, {})) {
    // Set by hand because no engine starts the sequencer here; a kit that is not running gives no
    // pattern strikes.
    kit.running = true;
  }
  // Plays the beats from start up to but not including end, spread over `frames` frames. The
  // leading 1 marks the window as moving; with 0 there the pattern stays silent. Kit state carries
  // over, so successive calls act like successive audio blocks.
  ConsoleStrikes play(double start, double end, std::size_t frames) {
    console_pattern_events(kit, settings, design.document.sequence, {1, start, end}, frames);
    return console_strikes_of(kit);
  }
  // One sixteenth per window from sixteenth `from`, the rows struck in each.
  std::vector<std::vector<std::uint64_t>> sixteenths(std::int64_t from, std::int64_t count) {
    // Entry i holds the rows struck at sixteenth from + i, with an empty entry where nothing was
    // struck.
    std::vector<std::vector<std::uint64_t>> out;
    for (std::int64_t l = from; l < from + count; ++l) {
      std::vector<std::uint64_t> rows;
      // Sixteenth l covers beats l/4 to (l+1)/4, and quarters are exact in a double, so
      // neighbouring windows meet without a gap. Sixteenth 6, for example, is the window 1.5 to
      // 1.75.
      for (const auto& [offset, row] : play(static_cast<double>(l) / 4.0, static_cast<double>(l + 1) / 4.0, 100)) {
        // A window that starts on its sixteenth must strike at its first frame; a later offset
        // would mean the beat was placed wrongly.
        EXPECT_EQ(offset, 0U);
        rows.push_back(row);
      }
      out.push_back(rows);
    }
    return out;
  }
  // Declared before `settings`, which is read from it in the constructor; members are initialised
  // in this order, whatever the initialiser list says.
  EngineDesign design;
  ConsoleSettings settings;
  ConsoleKit kit;
};

// Goes from the stored fixture to sound: notes 36 and 38 must land on rows 0 and 1, and the left
// output must rise above 0.01.
TEST(ConsoleEngine, TheInstantiatedFixtureStrikesItsPads) {
  ConsoleRig rig(test::instantiate_fixture(test::read_design_fixture("console")));
  ASSERT_TRUE(EngineTestAccess::plays<ConsoleModel>(rig.engine));
  rig.on(36);
  rig.on(38);
  EXPECT_EQ(rig.rows(), (std::vector<std::size_t>{0, 1}));
  rig.render(2048);
  EXPECT_GT(*std::ranges::max_element(rig.left), 0.01F);
}

// Covers the note map twice, through the lookup alone and through an engine, so the two cannot
// drift apart.
TEST(ConsoleEngine, NotesStrikeTheirPads) {
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    EXPECT_EQ(console_voice_for_note(test::kConsoleTestNotes[r]), std::optional<std::size_t>(r)) << r;
  }
  struct Case {
    double note;
    std::optional<std::size_t> row;
  };
  // A note is rounded to the nearest whole number before the lookup: 35.5 and 36.49 both give 36,
  // the bass on row 0. Notes without a pad, a number too large for an integer and NaN must give no
  // row.
  const Case cases[] = {{35.5, 0},          {36.49, 0},          {37, std::nullopt},
                        {60, std::nullopt}, {1e300, std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(console_voice_for_note(c.note), c.row) << c.note;
    ConsoleRig rig(test::console_test_design());
    rig.on(c.note);
    EXPECT_EQ(rig.rows(), c.row ? std::vector<std::size_t>{*c.row} : std::vector<std::size_t>{}) << c.note;
  }
  // A note strikes at the program's params and the engine's rate.
  ConsoleRig rig(test::console_test_design({{"program", 3}}));
  rig.on(36);
  ASSERT_EQ(rig.kit().pool.voices.size(), 1U);
  EXPECT_EQ(rig.kit().pool.voices[0].params, console_voice_params(rig.engine.design(), 0, {}, 1.0));
  // Pins the figure itself: the comparison above uses the same function as the engine and would
  // still pass if program 3 stopped changing the bass.
  EXPECT_EQ(rig.kit().pool.voices[0].params.tune, -3.0);
  EXPECT_EQ(rig.kit().pool.voices[0].sample_rate, kConsoleEngineRate);
}

// A pad is struck when the rounded control value changes to a pad's number, not while it stays
// there.
TEST(ConsoleEngine, ThePadStrikeSoundsOnceOnEachChange) {
  ConsoleRig rig(test::console_test_design());
  rig.render();
  EXPECT_EQ(rig.kit().pool.trigger_count, 0U);
  // Pairs of control value and total strikes afterwards. Going to 0 strikes nothing but re-arms
  // the pad, so the next 3 sounds again; 3.4 rounds to 3, which is no change; 12 then 3 are both
  // changes.
  const std::pair<double, std::uint64_t> moves[] = {
      {3, 1}, {3, 1}, {0, 1}, {3, 2}, {3.4, 2}, {12, 3}, {12, 3}, {3, 4}};
  for (const auto& [value, strikes] : moves) {
    rig.set("pad_strike", value);
    const std::uint64_t before = rig.kit().pool.trigger_count;
    rig.render();
    EXPECT_EQ(rig.kit().pool.trigger_count, strikes) << value;
    if (rig.kit().pool.trigger_count > before) {
      const KitVoice& voice = rig.kit().pool.voices.back();
      // The control counts pads from 1 and rows count from 0, so 12 is row 11 and 3 is row 2.
      EXPECT_EQ(voice.row, value == 12 ? 11U : 2U) << value;
      // The default block is 256 frames, so a voice that has already run 256 was struck at the
      // block's first frame.
      EXPECT_EQ(voice.frames, 256U) << "struck at offset 0";
    }
  }
  // A number no pad has strikes nothing but is remembered.
  ConsolePatternRig pattern;
  // Pad strikes do not depend on the pattern: the kit is stopped here and 2.5 still strikes.
  pattern.kit.running = false;
  pattern.settings.pad_strike = 13;
  EXPECT_TRUE(pattern.play(0.0, 1.0, 100).empty());
  EXPECT_EQ(pattern.kit.last_pad_strike, 13.0);
  pattern.settings.pad_strike = 2.5;
  EXPECT_EQ(pattern.play(1.0, 2.0, 100), (ConsoleStrikes{{0, 2}}));
  // The rounded number is what is remembered: 2.5 became 3, so a later 3 would count as unchanged.
  EXPECT_EQ(pattern.kit.last_pad_strike, 3.0);
}

TEST(ConsoleEngine, SixteenthsOfTheGridFallAtTheirFrames) {
  ConsolePatternRig rig({{"bass_step_1", 1}, {"snare_step_3", 1}, {"hat_step_1", 1}, {"hat_step_16", 1}});
  // Four beats over 1,600 frames: sixteenth l at frame 100 × l.
  EXPECT_EQ(rig.play(0.0, 4.0, 1600), (ConsoleStrikes{{0, 0}, {0, 6}, {200, 1}, {1500, 6}}));
  // The window's end is excluded: beat 4.0 is sixteenth 16, which belongs to the next window, so
  // the last one played is 15.
  EXPECT_EQ(rig.kit.clock.last_step, 15);
  EXPECT_EQ(rig.kit.clock.window_end, 4.0);
  // The next bar continues; a step past the block lands on its last frame.
  EXPECT_EQ(rig.play(4.0, 4.25, 10), (ConsoleStrikes{{0, 0}, {0, 6}}));
  EXPECT_EQ(rig.play(4.25, 4.5, 10), ConsoleStrikes{});
  // A window far shorter than a sixteenth still strikes when it holds the start of one: beat 4.5
  // is sixteenth 18, step index 2 of the second bar, the snare's step 3.
  EXPECT_EQ(rig.play(4.5, 4.5000001, 1), (ConsoleStrikes{{0, 1}}));
}

// While the fill is on it replaces the grid: the bass and hat steps set here must not appear. Rows
// 4, 3, 2, 1 repeat every four sixteenths.
TEST(ConsoleEngine, TheFillPlaysTomsDownToTheSnare) {
  ConsolePatternRig rig({{"pattern_fill", 1}, {"bass_step_1", 1}, {"bass_step_2", 1}, {"hat_step_3", 1}});
  EXPECT_EQ(rig.play(0.0, 2.0, 800), (ConsoleStrikes{{0, 4},
                                              {100, 3},
                                              {200, 2},
                                              {300, 1},
                                              {400, 4},
                                              {500, 3},
                                              {600, 2},
                                              {700, 1}}));
  // Counting from the sixteenth, not the window.
  ConsolePatternRig late({{"pattern_fill", 1}});
  // Beat 2.25 is sixteenth 9, and 9 mod 4 is 1, the fill's second row, 3. Counting from the
  // window's start would give row 4.
  EXPECT_EQ(late.play(2.25, 2.5, 100), (ConsoleStrikes{{0, 3}}));
}

// Hold catches the step under the playhead and repeats its column, while the sixteenth count runs
// on underneath.
TEST(ConsoleEngine, HoldRepeatsTheColumnItCaught) {
  ConsolePatternRig rig({{"bass_step_7", 1}, {"snare_step_9", 1}, {"hat_step_8", 1}});
  using Rows = std::vector<std::vector<std::uint64_t>>;
  EXPECT_EQ(rig.sixteenths(0, 6), Rows(6));
  rig.settings.pattern_hold = 1.0;  // turned on at sixteenth 6
  // Sixteenth 6 is the bass's step 7. The hat and snare at sixteenths 7 and 8 are not heard, since
  // the caught column is played in their place.
  EXPECT_EQ(rig.sixteenths(6, 5), Rows(5, {0}));
  EXPECT_EQ(rig.kit.hold_step, 6U);
  rig.settings.pattern_hold = 0.0;
  // After release the pattern resumes where it would have been, not at the caught step. Sixteenths
  // 22, 23 and 24 are steps 6, 7 and 8 of the second bar, hence bass, hat and snare at entries 11
  // to 13.
  EXPECT_EQ(rig.sixteenths(11, 14), (Rows{{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {0}, {6}, {1}}));
  EXPECT_FALSE(rig.kit.hold_step.has_value());
  // Held while the pattern stops, the column stays caught; let go, it goes.
  rig.settings.pattern_hold = 1.0;
  (void)rig.sixteenths(25, 1);
  // Sixteenth 25 is step 9 of its bar (25 − 16).
  EXPECT_EQ(rig.kit.hold_step, 9U);
  rig.kit.running = false;
  (void)rig.play(7.0, 7.25, 100);
  EXPECT_EQ(rig.kit.hold_step, 9U);
  // Stopping clears the playhead but not the caught column; the two have separate lifetimes.
  EXPECT_FALSE(rig.kit.clock.last_step.has_value());
  rig.settings.pattern_hold = 0.0;
  (void)rig.play(7.25, 7.5, 100);
  EXPECT_FALSE(rig.kit.hold_step.has_value());
}

// A pad asked for by both the stored notes and the grid is struck once per sixteenth.
TEST(ConsoleEngine, TheStoredSequenceAddsItsPadsWithoutDoubling) {
  // Notes 36, 38, 60: bass, snare, nothing; the grid has the bass on 4.
  ConsolePatternRig rig({{"bass_step_4", 1}}, {36, 38, 60});
  const ConsoleStrikes got = rig.play(0.0, 8.0, 3200);
  ConsoleStrikes want;
  for (std::uint64_t bar = 0; bar < 2; ++bar) {
    // p restarts at 0 in each bar, and so does the three-note cycle: sixteenth 16 is the bass
    // again, though 16 mod 3 is 1. The grid's bass at p = 3 falls on a sequence bass, so it must
    // add no second entry.
    for (std::uint64_t p = 0; p < 16; ++p) {
      const std::uint64_t at = (bar * 16 + p) * 100;
      if (p % 3 == 0) want.emplace_back(at, 0);
      if (p % 3 == 1) want.emplace_back(at, 1);
    }
  }
  EXPECT_EQ(got, want);
}

// A window that begins up to one beat after the last one ended carries on from the last sixteenth
// played, and missed ones sound at frame 0. A larger gap or a step back restarts at the window's
// own start.
TEST(ConsoleEngine, ContinuityAcrossWindows) {
  struct Case {
    double start;
    std::int64_t first;
    std::size_t at_zero;
  };
  // Previous window 0..1 played sixteenths 0..3.
  const Case cases[] = {
      {1.0, 4, 1},    // contiguous
      {1.5, 4, 3},    // half a beat late: 4 and 5 caught up at once
      {2.0, 4, 5},    // a beat late: still continues
      {2.5, 10, 1},   // a beat and a half: restarts at floor(4 × start)
      {0.5, 2, 1},    // back in time: restarts
  };
  for (const Case& c : cases) {
    ConsolePatternRig rig;
    // Row 0 is on at all sixteen steps and the other rows are off, so the number of strikes equals
    // the number of sixteenths played.
    for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) rig.settings.grid[r] = r == 0 ? 0xFFFF : 0;
    (void)rig.play(0.0, 1.0, 400);
    ASSERT_EQ(rig.kit.clock.last_step, 3);
    const ConsoleStrikes got = rig.play(c.start, c.start + 1.0, 400);
    ASSERT_FALSE(got.empty()) << c.start;
    // Counts late sixteenths plus the one due at the start. For start 1.5, sixteenths 4 and 5 are
    // late and 6 is due, which makes 3.
    const auto at_zero = static_cast<std::size_t>(std::ranges::count_if(got, [](const auto& s) { return s.first == 0; }));
    EXPECT_EQ(at_zero, c.at_zero) << c.start;
    // The last sixteenth the window holds.
    EXPECT_EQ(rig.kit.clock.last_step, static_cast<std::int64_t>(std::ceil(4.0 * (c.start + 1.0))) - 1) << c.start;
    EXPECT_EQ(static_cast<std::int64_t>(got.size()), *rig.kit.clock.last_step - c.first + 1) << c.start;
  }
}

TEST(ConsoleEngine, TheStoppedPatternPlaysNothing) {
  ConsolePatternRig rig({{"bass_step_1", 1}}, {38});
  rig.kit.running = false;
  // A leftover playhead, to show that a window played while stopped clears it.
  rig.kit.clock.last_step = 7;
  EXPECT_TRUE(rig.play(0.0, 4.0, 100).empty());
  EXPECT_FALSE(rig.kit.clock.last_step.has_value());
  rig.kit.running = true;
  // The kit is running but the window's first field is 0, so the transport is not moving and
  // nothing may strike.
  console_pattern_events(rig.kit, rig.settings, rig.design.document.sequence, {0, 0.0, 4.0}, 100);
  EXPECT_TRUE(rig.kit.events.empty());
  EXPECT_TRUE(rig.play(1.0, 1.0, 100).empty());
  EXPECT_TRUE(rig.play(2.0, 1.0, 100).empty());
  // Beats beyond every count stay bounded.
  EXPECT_LE(rig.play(1e300, 2e300, 100).size(), kKitMaxEvents);
  // This window holds 4 × 10^12 sixteenths; the event list's cap must bound the result.
  EXPECT_LE(rig.play(0.0, 1e12, 4096).size(), kKitMaxEvents);
}

TEST(ConsoleEngine, TransportStartsStopsRewindsAndReports) {
  ConsoleRig rig(test::console_test_design());
  const auto status = [&] { return nlohmann::json::parse(rig.engine.status_json()); };
  EXPECT_EQ(status()["design"], "the Console's twelve lanes on the master clock");
  EXPECT_EQ(status()["lanes"], false);
  EXPECT_EQ(status()["length"], 16);
  EXPECT_TRUE(status()["step"].is_null());
  ASSERT_TRUE(rig.engine.start_sequencer(kConsoleEngineRate));
  EXPECT_TRUE(rig.kit().running);
  EXPECT_EQ(status()["lanes"], true);
  // 35 is past the bar's end and −3 is before its start; the engine and its status must both
  // report the step within 16.
  for (const std::int64_t step : {35, -3, 0}) {
    rig.kit().clock.last_step = step;
    EXPECT_EQ(rig.engine.sequencer_step(), kit_step_in(step, 16));
    EXPECT_EQ(status()["step"], kit_step_in(step, 16));
  }
  rig.kit().hold_step = 5;
  rig.kit().last_pad_strike = 4;
  rig.engine.stop_sequencer();
  EXPECT_FALSE(rig.kit().running);
  EXPECT_EQ(rig.kit().clock.last_step, 0);
  EXPECT_EQ(rig.kit().clock.window_end, 0.0);
  // Stop sets the held step to 0 instead of emptying it, where rewind below empties it. The
  // reported step is absent in both cases, since the kit is not running.
  EXPECT_EQ(rig.kit().hold_step, 0U);
  EXPECT_EQ(rig.engine.sequencer_step(), std::nullopt);
  EXPECT_TRUE(status()["step"].is_null());
  rig.on(36);
  rig.kit().running = true;
  rig.kit().hold_step = 5;
  rig.engine.rewind_sequencer();
  EXPECT_FALSE(rig.kit().running);
  EXPECT_FALSE(rig.kit().clock.last_step.has_value());
  EXPECT_FALSE(rig.kit().clock.window_end.has_value());
  EXPECT_FALSE(rig.kit().hold_step.has_value());
  // Rewind resets the pattern alone: the sounding voice rings on and the last pad strike is still
  // remembered, so an unchanged control does not strike again.
  EXPECT_EQ(rig.kit().pool.voices.size(), 1U);
  EXPECT_EQ(rig.kit().last_pad_strike, 4.0);
}

// Finds strikes in the rendered sound itself, one channel per row, and compares them with the grid
// over a little more than one bar.
TEST(ConsoleEngine, GridStepsStrikeTheirRowsOnTheOutput) {
  // Short decays, so each strike starts after silence in its channel.
  std::initializer_list<std::pair<std::string, double>> values = {
      {"bass_decay", 0.02}, {"snare_decay", 0.02}, {"hat_decay", 0.02}, {"clave_decay", 0.02},
      {"bass_step_1", 1},   {"bass_step_9", 1},    {"snare_step_5", 1}, {"snare_step_13", 1},
      {"hat_step_3", 1},    {"hat_step_7", 1},     {"hat_step_11", 1},  {"clave_step_16", 1}};
  ConsoleRig rig(test::console_test_design(values));
  ASSERT_TRUE(rig.engine.start_sequencer(kConsoleEngineRate));
  const std::vector<std::pair<std::size_t, std::size_t>> lanes = {{0, 0}, {8, 0}, {4, 1}, {12, 1},
                                                                  {2, 6}, {6, 6}, {10, 6}, {15, 11}};
  std::vector<std::pair<std::size_t, std::size_t>> onsets;  // (frame, row)
  std::vector<bool> was(kConsoleVoiceCount, false);
  std::size_t frame = 0;
  // Uneven block sizes, down to a single frame, put strikes at many offsets within a block; timing
  // must not depend on how the audio is cut up.
  const std::size_t blocks[] = {256, 97, 512, 1};
  for (std::size_t b = 0; frame < 18 * kConsoleSixteenth; ++b) {
    const std::size_t n = blocks[b % 4];
    const std::uint64_t before = rig.kit().pool.trigger_count;
    rig.render(n);
    std::size_t found = 0;
    for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
      const std::span<const float> ch = rig.channel(r);
      for (std::size_t f = 0; f < ch.size(); ++f) {
        const bool now = ch[f] != 0.0F;
        // A block's first frame is compared with the last frame of the block before, so a sound
        // that runs across the boundary is not counted twice.
        const bool prev = f > 0 ? ch[f - 1] != 0.0F : static_cast<bool>(was[r]);
        if (now && !prev) {
          onsets.emplace_back(frame + f, r);
          ++found;
        }
      }
      was[r] = ch.back() != 0.0F;
    }
    // An onset must match a trigger in number, block by block. An exact zero in the middle of a
    // sound would look like a second onset and show up here.
    EXPECT_EQ(found, rig.kit().pool.trigger_count - before) << b;
    frame += n;
  }
  std::vector<std::pair<std::size_t, std::size_t>> want;
  // The last block ends at frame 108,249, just past sixteenth 18, so that sixteenth's hat (18 mod
  // 16 = 2) is expected too.
  for (std::size_t l = 0; l * kConsoleSixteenth < frame; ++l) {
    for (const auto& [step, row] : lanes) {
      if (l % 16 == step) want.emplace_back(l * kConsoleSixteenth, row);
    }
  }
  std::ranges::sort(want);
  std::ranges::sort(onsets);
  ASSERT_EQ(onsets.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(onsets[i].first), static_cast<double>(want[i].first), 1.0) << i;
    EXPECT_EQ(onsets[i].second, want[i].second) << i;
  }
  // The host's rate, given before any note.
  EXPECT_EQ(rig.kit().pool.voices.back().sample_rate, kConsoleEngineRate);
}

TEST(ConsoleEngine, EachPadEndsByItsFinishedTest) {
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    ConsoleRig rig(test::console_test_design());
    rig.on(test::kConsoleTestNotes[r]);
    // The decay test ends a voice at 1.3 times its decay plus 50 ms; a decay of 0.2 s would end at
    // 0.31 s.
    const double ends = rig.kit().pool.voices.at(0).params.decay * 1.3 + 0.05;
    std::size_t frames = 0;
    bool sounded = false;
    // The frame limit, over 8 s at this rate, stops the loop if a voice never ends.
    while (rig.engine.active_voices() > 0 && frames < 400000) {
      rig.render();
      frames += rig.left.size();
      sounded = sounded || std::ranges::any_of(rig.left, [](float y) { return std::abs(y) > 1e-3F; });
    }
    const double t = static_cast<double>(frames) / kConsoleEngineRate;
    EXPECT_GE(t, ends) << r;
    // Voices are checked out per block, so the measured end may be late by up to one block of 256
    // frames.
    EXPECT_LT(t, ends + 256.0 / kConsoleEngineRate + 1e-9) << r;
    EXPECT_TRUE(sounded) << r;
  }
}

TEST(ConsoleEngine, TheMixLevelScalesBeforeTheKnee) {
  // Quiet enough that the soft clip leaves the mix alone.
  ConsoleRig full(test::console_test_design({{"hat_level", 0.1}}));
  ConsoleRig low(test::console_test_design({{"hat_level", 0.1}, {"out_mix", -6}}));
  full.on(42);
  low.on(42);
  full.render(2048);
  low.render(2048);
  // −6 dB is a factor of 10^(−6/20) = 10^(−0.3), about 0.501. At a louder level the soft clip
  // would bend this ratio.
  for (std::size_t f = 0; f < 2048; ++f) ASSERT_NEAR(low.left[f], std::pow(10.0, -0.3) * full.left[f], 1e-6) << f;
}

TEST(ConsoleEngine, EveryRenderStaysFiniteAndWithinFullScale) {
  EngineDesign design = test::console_test_design({{"out_mix", 6}, {"kit_hold", 2}, {"pattern_fill", 0}},
                                                  {36, 38, 49, 42});
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    // Control names count steps from 1, so this turns on steps 1, 3, 5 up to 15 of every pad, and
    // all twelve strike together on those sixteenths.
    for (unsigned n = 1; n <= 16; n += 2) design.document.controls[std::string(kConsoleVoiceTable[r].id) + "_step_" + std::to_string(n)] = 1;
    design.document.controls[std::string(kConsoleVoiceTable[r].id) + "_level"] = 1;
  }
  ConsoleRig rig(design);
  ASSERT_TRUE(rig.engine.start_sequencer(kConsoleEngineRate));
  for (int pass = 0; pass < 3; ++pass) {
    for (const double note : test::kConsoleTestNotes) rig.on(note);
    for (int block = 0; block < 40; ++block) rig.render(block % 2 == 0 ? 512 : 97);
  }
  // The long hold and repeated notes pile up voices, and the pool must still keep to its cap.
  EXPECT_LE(rig.kit().pool.voices.size(), kKitMaxVoices);
  EXPECT_EQ(rig.kit().pool.meter, rig.kit().pool.peak);
  EXPECT_GT(rig.kit().pool.meter, 0.5);
}

// Once the engine is prepared and its controls are bound, notes, control changes and rendering
// must make no heap call and take no lock, as the audio thread needs.
TEST(ConsoleEngine, StrikesPatternAndRendersAllocateNothing) {
  EngineDesign design = test::console_test_design({}, {36, 38, 42, 49, 60, 75});
  for (const Control& control : design.controls) design.document.controls[std::string(control.name)] = control.default_value;
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    // The two steps mirror each other: row 0 gets steps 1 and 16, row 11 gets steps 12 and 5.
    // Every column has at least one pad and the middle ones have two.
    design.document.controls[std::string(kConsoleVoiceTable[r].id) + "_step_" + std::to_string(r + 1)] = 1;
    design.document.controls[std::string(kConsoleVoiceTable[r].id) + "_step_" + std::to_string(16 - r)] = 1;
  }
  Engine engine(design);
  engine.prepare(kConsoleEngineRate);
  engine.set_value(engine.bind_value("voice_level"), 1.0, "test");
  const std::size_t pad_strike = engine.bind_value("pad_strike");
  const std::size_t hold = engine.bind_value("pattern_hold");
  const std::size_t fill = engine.bind_value("pattern_fill");
  const std::vector<double> keys(std::begin(test::kConsoleTestNotes), std::end(test::kConsoleTestNotes));
  test::expect_control_sweep_allocates_nothing(engine, design, keys, kConsoleEngineRate);
  ASSERT_TRUE(engine.start_sequencer(kConsoleEngineRate));
  std::vector<float> left(256);
  std::vector<float> right(256);
  // One block is rendered before counting starts, so first-block work stays out of the tally.
  engine.render(left, right);
  ConsoleKit& kit = EngineTestAccess::state<ConsoleModel>(engine);
  const std::uint64_t before = kit.pool.trigger_count;
  {
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    for (int pass = 0; pass < 4; ++pass) {
      // Past the cap, choking every pad's sounding voice.
      for (int round = 0; round < 3; ++round) {
        for (const double key : keys) (void)engine.note_on(key, kConsoleEngineRate, false);
      }
      for (int block = 0; block < 120; ++block) {
        // Takes the values 0 to 11 in one pass: eleven strikes, with the 0 at the start of the
        // next pass re-arming the control.
        if (block % 10 == 0) engine.set_value(pad_strike, static_cast<double>((block / 10) % 13), "test");
        // With the fill below, the passes go through all four pairings of hold and fill.
        if (block == 40) engine.set_value(hold, pass % 2 == 0 ? 1.0 : 0.0, "test");
        if (block == 80) engine.set_value(fill, pass < 2 ? 1.0 : 0.0, "test");
        engine.render(left, right);
      }
    }
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
  EXPECT_LE(kit.pool.voices.size(), kKitMaxVoices);
  // Notes, pad strikes and more than a bar of sixteenths per pass.
  EXPECT_GT(kit.pool.trigger_count - before, 4U * (36U + 11U + 16U));
}

TEST(ConsoleEngine, StateBytes) {
  ConsoleKit kit;
  // The event list counts at its full capacity even in an unused kit, because its storage does not
  // grow with use.
  EXPECT_EQ(console_state_bytes(kit), sizeof(ConsoleKit) + kit_pool_heap_bytes(kit.pool) + kKitMaxEvents * sizeof(KitEvent));
  // Eleven rows have 4,096 positions and the crash has 8,192: 53,248 doubles, or 425,984 bytes at
  // 8 bytes each. The grids are shared by the process, so they are not part of a kit's own size.
  EXPECT_EQ(console_wave_grid_bytes(), (11U * 4096U + 8192U) * sizeof(double));
  std::cout << "console state bytes " << console_state_bytes(kit) << ", wave grids " << console_wave_grid_bytes() << "\n";
}

}  // namespace
}  // namespace engine
