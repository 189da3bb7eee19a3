/*
 * Checks how stored control values turn into the console's settings, and how those settings turn
 * into the parameters of a single strike. Values are laid over a hand-built design whose other
 * controls keep their defaults, then read back either through bound slots or through the map form,
 * two routes that must agree. The pad's own values, the selected program's changes and the kit
 * knobs then combine into one KitVoiceParams. Many expected numbers rest on the control table's
 * defaults and on program 7 being the default, so changing either shifts several cases at once.
 */
#include "engine/src/models/kits/console/console_settings.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/src/design/kit_voice_values.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/console/tests/console_test_design.h"

namespace engine {
namespace {

// These index pads, grid and the voice table alike, so they must follow the table's row order.
// Program changes name their rows by the same numbers.
constexpr std::size_t kConsoleTestBass = 0, kConsoleTestSnare = 1, kConsoleTestTom1 = 2, kConsoleTestTom2 = 3, kConsoleTestTom3 = 4, kConsoleTestClap = 5, kConsoleTestHat = 6, kConsoleTestCowbell = 9;

// Builds a fresh design on each call, so no case inherits values from another. The override map
// stays empty: whatever differs from the defaults comes from the stored values.
KitVoiceParams console_params_of(std::initializer_list<std::pair<std::string, double>> values, std::size_t row,
                         double velocity = 1.0) {
  const EngineDesign design = test::console_test_design(values);
  return console_voice_params(design, row, {}, velocity);
}

TEST(ConsoleSettings, SlotsAndMapReadTheSameRecord) {
  const EngineDesign design = test::console_test_design({{"snare_level", 0.3},
                                                         {"tom2_pitch", -30},  // held to the control's -24
                                                         {"crash_decay", 1.7},
                                                         {"clave_noise", 0.9},
                                                         {"bass_step_1", 1},
                                                         {"bass_step_16", 0.6},
                                                         {"hat_step_9", 0.4},
                                                         {"clave_step_5", 1},
                                                         {"out_mix", -12},
                                                         {"pattern_hold", 1},
                                                         {"pattern_fill", 1},
                                                         {"pad_strike", 4},
                                                         {"kit_hold", 1.5},
                                                         {"kit_tune", -40},
                                                         {"kit_snap", 0.25},
                                                         {"program", 3}});
  const TrimmedSlots slots(design);
  const ConsoleSettings from_slots = ConsoleBinding(slots).read(slots);
  // Compares the whole record, so values with no check of their own below, such as out_mix or
  // kit_tune, still have to match between the two routes.
  EXPECT_EQ(from_slots, console_settings(design, {}));
  EXPECT_EQ(from_slots.pads[kConsoleTestSnare].level, 0.3);
  EXPECT_EQ(from_slots.pads[kConsoleTestTom2].pitch, -24.0);
  // Step n sits in bit n - 1. Step 1 gives 0x0001 and step 16 gives 0x8000; the stored 0.6 counts
  // as on.
  EXPECT_EQ(from_slots.grid[kConsoleTestBass], 0x8001);
  // Step 9 was stored as 0.4, which reads as off, so the mask stays empty.
  EXPECT_EQ(from_slots.grid[kConsoleTestHat], 0);
  // Row 11 is the clave; its step 5 is bit 4, hence 0x10.
  EXPECT_EQ(from_slots.grid[11], 0x10);
  EXPECT_EQ(from_slots.program, 3);
  EXPECT_EQ(from_slots.kit_snap, 0.25);
  // An override map lays over the stored values in the map form.
  EXPECT_EQ(console_settings(design, {{"program", 5}}).program, 5);
  // With nothing stored the program is 7.
  const EngineDesign plain = test::console_test_design();
  const TrimmedSlots plain_slots(plain);
  EXPECT_EQ(ConsoleBinding(plain_slots).read(plain_slots).program, 7);
  EXPECT_EQ(console_settings(plain, {}).program, 7);
}

TEST(ConsoleSettings, ProgramAndMixReadings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> held;
    int program;
  };
  // Finite values round to the nearest program, halves upward, and are held to 1..8: 2.5 gives 3
  // and 9 gives 8. Values that are not finite fall back to the default 7 instead of the nearest
  // end, which is why 1e300 gives 8 but infinity gives 7.
  const Case cases[] = {{std::nullopt, 7}, {0, 1}, {1, 1}, {2.5, 3}, {2.49, 2}, {8, 8}, {9, 8},
                        {-1e300, 1},       {1e300, 8}, {nan, 7}, {inf, 7}, {-inf, 7}};
  for (const Case& c : cases) EXPECT_EQ(console_program(c.held), c.program) << (c.held ? *c.held : -999);
  // Decibels to amplitude, 10^(dB / 20): -6 dB is 10^-0.3, about 0.501. The input is held to
  // -60..6 dB, so even the lowest setting leaves a small gain above zero.
  EXPECT_NEAR(console_gain(-6.0), 0.501187, 1e-6);
  EXPECT_DOUBLE_EQ(console_gain(6.0), std::pow(10.0, 0.3));
  EXPECT_EQ(console_gain(20.0), console_gain(6.0));
  EXPECT_EQ(console_gain(-100.0), console_gain(-60.0));
  EXPECT_EQ(console_gain(0.0), 1.0);
}

TEST(ConsoleSettings, TheEightPrograms) {
  struct Change {
    std::uint64_t row;
    // Level, decay and noise are factors, where 1 changes nothing; pitch is an offset in
    // semitones, where 0 changes nothing.
    double level, pitch, decay, noise;
  };
  // Order counts, both of programs and of the changes inside one, because the loop compares by
  // index. Program numbers start at 1, so program 7 is entry 6 here.
  const std::vector<std::pair<std::string_view, std::vector<Change>>> want = {
      {"ROOM", {}},
      {"DRY", {{1, 1, 0, 0.9, 0.55}, {5, 1, 0, 1, 0.4}, {7, 1, 0, 1, 0.65}}},
      {"DEEP", {{0, 1.15, -3, 1.3, 1}, {2, 1, -2, 1.15, 1}, {3, 1, -2, 1.15, 1}}},
      {"TIGHT", {{0, 1, 0, 0.55, 1}, {1, 1, 0, 0.6, 1}, {6, 1, 0, 0.5, 1}}},
      {"METAL", {{6, 1.15, 0, 1.2, 1.3}, {7, 1.1, 0, 1.25, 1.3}, {8, 1.1, 0, 1.2, 1.3}}},
      {"LOUD", {{0, 1.1, 0, 1, 1}, {1, 1.1, 0, 1, 1.1}, {5, 1.1, 0, 1, 1}}},
      {"SNARE LEAD", {{1, 1.35, 0, 1, 1.2}, {0, 0.85, 0, 1, 1}, {5, 0.8, 0, 1, 1}}},
      {"ACCENT", {{11, 1.3, 0, 1, 1}, {9, 1.2, 0, 1.1, 1}, {0, 1, 0, 1.25, 1}}},
  };
  ASSERT_EQ(kConsolePrograms.size(), want.size());
  for (std::size_t p = 0; p < want.size(); ++p) {
    EXPECT_EQ(kConsolePrograms[p].name, want[p].first);
    // Stops the test on a mismatch, since the loop below would otherwise index past the shorter
    // list.
    ASSERT_EQ(kConsolePrograms[p].changes.size(), want[p].second.size()) << p;
    for (std::size_t i = 0; i < want[p].second.size(); ++i) {
      const ConsoleProgramChange& got = kConsolePrograms[p].changes[i];
      const Change& c = want[p].second[i];
      EXPECT_EQ(got.row, c.row) << p << "/" << i;
      EXPECT_EQ(got.level, c.level) << p << "/" << i;
      EXPECT_EQ(got.pitch, c.pitch) << p << "/" << i;
      EXPECT_EQ(got.decay, c.decay) << p << "/" << i;
      EXPECT_EQ(got.noise, c.noise) << p << "/" << i;
    }
  }
}

TEST(ConsoleSettings, StrikeParamsFromPadProgramAndKitKnobs) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<std::string, double>> values;
    std::size_t row;
    double level, tune, decay, velocity, noise;
  };
  // Expected values are written as pad value times program factor, before any limit. Kit tune
  // counts in hundredths of a semitone: DEEP's -3 plus 50 / 100 gives -2.5. Hold multiplies decay
  // by 1 + hold, so 2 s at hold 2 would be 6 s and is cut to 4. Noise 0.9 × 1.3 = 1.17 is cut to
  // 1.
  const Case cases[] = {
      // Program 7 by default: the snare louder and noisier, bass and clap softer.
      {"snare lead", {}, kConsoleTestSnare, 0.64 * 1.35, 0, 0.22, 0.5, 0.32 * 1.2},
      {"snare lead bass", {}, kConsoleTestBass, 0.62 * 0.85, 0, 0.45, 0.5, 0.04},
      {"snare lead clap", {}, kConsoleTestClap, 0.6 * 0.8, 0, 0.28, 0.5, 0.45},
      {"untouched hat", {}, kConsoleTestHat, 0.48, 0, 0.09, 0.5, 0.25},
      {"level held to 1", {{"snare_level", 1}}, kConsoleTestSnare, 1.0, 0, 0.22, 0.5, 0.32 * 1.2},
      // DEEP lowers the bass by 3 semitones and tom1, tom2 by 2; tom3 stays.
      {"deep bass", {{"program", 3}}, kConsoleTestBass, 0.62 * 1.15, -3, 0.45 * 1.3, 0.5, 0.04},
      {"deep tom1", {{"program", 3}}, kConsoleTestTom1, 0.58, -2, 0.42 * 1.15, 0.5, 0.06},
      {"deep tom2", {{"program", 3}}, kConsoleTestTom2, 0.56, -2, 0.4 * 1.15, 0.5, 0.06},
      {"deep tom3", {{"program", 3}}, kConsoleTestTom3, 0.54, 0, 0.38, 0.5, 0.06},
      {"deep bass, kit tune 50", {{"program", 3}, {"kit_tune", 50}}, kConsoleTestBass, 0.62 * 1.15, -2.5, 0.45 * 1.3, 0.5,
       0.04},
      {"pitch and kit tune add", {{"hat_pitch", 24}, {"kit_tune", 100}}, kConsoleTestHat, 0.48, 25, 0.09, 0.5, 0.25},
      // Snap 0 never silences a strike; snap 1 strikes full.
      {"snap 0", {{"kit_snap", 0}}, kConsoleTestHat, 0.48, 0, 0.09, 0.005, 0.25},
      {"snap 1", {{"kit_snap", 1}}, kConsoleTestHat, 0.48, 0, 0.09, 1.0, 0.25},
      // Hold 1 doubles every decay, up to 4 s.
      {"hold 1", {{"kit_hold", 1}}, kConsoleTestHat, 0.48, 0, 0.18, 0.5, 0.25},
      {"hold 2, decay 2", {{"kit_hold", 2}, {"hat_decay", 2}}, kConsoleTestHat, 0.48, 0, 4.0, 0.5, 0.25},
      {"accent cowbell", {{"program", 8}}, kConsoleTestCowbell, 0.5 * 1.2, 0, 0.4 * 1.1, 0.5, 0.04},
      {"metal noise held to 1", {{"program", 5}, {"hat_noise", 0.9}}, kConsoleTestHat, 0.48 * 1.15, 0, 0.09 * 1.2, 0.5, 1.0},
  };
  for (const Case& c : cases) {
    const KitVoiceParams p = console_params_of(c.values, c.row);
    EXPECT_NEAR(p.level, c.level, 1e-12) << c.what;
    EXPECT_NEAR(p.tune, c.tune, 1e-12) << c.what;
    EXPECT_NEAR(p.decay, c.decay, 1e-12) << c.what;
    EXPECT_NEAR(p.velocity, c.velocity, 1e-12) << c.what;
    EXPECT_NEAR(p.noise, c.noise, 1e-12) << c.what;
    // These four come out the same in every case: no program, pad value or kit knob used here
    // moves them.
    EXPECT_EQ(p.attack, 0.0) << c.what;
    EXPECT_EQ(p.tone, 0.5) << c.what;
    EXPECT_EQ(p.width, 0.5) << c.what;
    EXPECT_EQ(p.start, 0.0) << c.what;
  }
  // The tune is held to four octaves either way, the velocity's own part to 0..1.
  ConsoleSettings settings = console_settings(test::console_test_design(), {});
  settings.pads[kConsoleTestBass].pitch = 24;
  settings.kit_tune = 100;
  // Program 1 has no changes, which leaves the tune as pad pitch plus kit tune alone: 24 + 100 /
  // 100 = 25.
  settings.program = 1;
  EXPECT_EQ(console_voice_params(settings, kConsoleTestBass, 1.0).tune, 25.0);
  // Written straight into the settings, this goes far enough to reach the final limit of 48
  // semitones.
  settings.kit_tune = 1e6;
  EXPECT_EQ(console_voice_params(settings, kConsoleTestBass, 1.0).tune, 48.0);
  settings.kit_snap = 1.0;
  EXPECT_EQ(console_voice_params(settings, kConsoleTestBass, 7.0).velocity, 1.0);
  // A negative strike counts as 0, and the floor of 0.005 then still applies.
  EXPECT_EQ(console_voice_params(settings, kConsoleTestBass, -1.0).velocity, 0.005);
}

TEST(ConsoleSettings, TheVoiceSelectorPicksAPad) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> voice;
    std::size_t row;
  };
  // Voices count from 1 and rows from 0, so 2 picks row 1. The value is rounded first, 5.5 to
  // voice 6 and so row 5, and held to 1..12. A missing value or NaN picks row 1.
  const Case cases[] = {{std::nullopt, 1}, {0, 0}, {1, 0}, {2, 1}, {5.5, 5}, {12, 11}, {40, 11}, {nan, 1}};
  for (const Case& c : cases) {
    ControlValues values;
    // An empty case leaves the key out altogether, which must differ from a stored 0: that one
    // picks row 0.
    if (c.voice) values["voice"] = *c.voice;
    EXPECT_EQ(console_voice_select(values), c.row) << (c.voice ? *c.voice : -1);
  }
}

}  // namespace
}  // namespace engine
