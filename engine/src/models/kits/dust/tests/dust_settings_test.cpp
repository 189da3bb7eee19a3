/*
 * Checks how the Dust's control values become the parameters of a strike. Tests build a design at
 * the table's defaults, lay stored values or overrides over it, and compare what dust_voice_params
 * returns with products worked by hand: row level × program factor × the voice's gain, summed
 * tunes, and multiplied decays. They also pin the limits on those results, the choice of program
 * from odd input, and the agreement of the slot reader with the map reader. No audio is rendered
 * here.
 */
#include "engine/src/models/kits/dust/dust_settings.h"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/dust/tests/dust_test_design.h"

namespace engine {
namespace {

// Row numbers in kDustVoiceTable. The same numbers index DustSettings::rows, so reordering the
// table would point these tests at other sources.
constexpr std::size_t kDustTestKick = 0;
constexpr std::size_t kDustTestSnare = 1;
constexpr std::size_t kDustTestHat = 7;
constexpr std::size_t kDustTestCrash = 9;
constexpr std::size_t kDustTestSnar2 = 14;

TEST(DustSettings, ProgramsAreTheEightBuiltIn) {
  const char* names[] = {"BASIC", "PUNCH", "METAL", "DEEP", "TIGHT", "LOUD", "SNARE LEAD", "ACCENT"};
  for (std::size_t p = 0; p < kDustPrograms.size(); ++p) EXPECT_EQ(kDustPrograms[p].name, names[p]);
  // The first program is neutral, so it can serve as the baseline in the tests below.
  EXPECT_TRUE(kDustPrograms[0].changes.empty());
  // `program` counts from 1 as the control does, so 2 is kDustPrograms[1]. `level` and `decay` are
  // factors, while `tune` is added in semitones.
  struct Change {
    double program;
    std::size_t row;
    double level, tune, decay;
  };
  // Each program's changes for a row, as struck.
  const Change changes[] = {
      {2, kDustTestKick, 1.15, 0, 1.2},  {2, kDustTestSnare, 1.0, 0, 0.85}, {3, kDustTestCrash, 1.1, 0, 1.25},
      {3, 10, 1.1, 0, 1.3},              {3, 12, 1.05, 0, 1.2},             {4, kDustTestKick, 1.1, -2, 1.3},
      {4, 3, 1.0, -1, 1.2},              {4, 4, 1.0, -1, 1.2},              {5, kDustTestKick, 1.0, 0, 0.6},
      {5, kDustTestSnare, 1.0, 0, 0.65}, {5, kDustTestHat, 1.0, 0, 0.5},    {6, 2, 1.1, 0, 1.0},
      {7, kDustTestSnar2, 1.35, 0, 1.0}, {7, kDustTestKick, 0.85, 0, 1.0},  {8, 8, 1.25, 0, 1.1},
      {8, kDustTestHat, 1.3, 0, 1.0},    {8, kDustTestKick, 1.0, 0, 1.2},
  };
  const EngineDesign design = test::dust_test_design();
  for (const Change& c : changes) {
    // Level 0.5 and decay 1 s leave the factors in view.
    const std::string id(kDustVoiceTable[c.row].id);
    // These inputs keep the products inside their limits: the largest level factor gives 1.35 ×
    // 0.5 = 0.675, below 1, and the longest decay is 1.3 s, below 2 s. At a full level a factor
    // above 1 could be hidden by a limit.
    const ControlValues values{{"program", c.program}, {id + "_level", 0.5}, {id + "_decay", 1.0}};
    const KitVoiceParams params = dust_voice_params(design, c.row, values, 1.0);
    EXPECT_DOUBLE_EQ(params.level, c.level * 0.5 * kDustVoiceTable[c.row].gain) << c.program << " " << c.row;
    EXPECT_EQ(params.tune, c.tune) << c.program << " " << c.row;
    EXPECT_DOUBLE_EQ(params.decay, c.decay) << c.program << " " << c.row;
  }
}

TEST(DustSettings, MetalIsTheDefaultAndTheProgramIsHeldToItsEight) {
  const EngineDesign design = test::dust_test_design();
  // No program: METAL's crash, level 1.1 × level × 0.42 and decay × 1.25.
  const KitVoiceParams crash = dust_voice_params(design, kDustTestCrash, {{"crash_level", 0.8}}, 1.0);
  EXPECT_DOUBLE_EQ(crash.level, 1.1 * 0.8 * 0.42);
  EXPECT_DOUBLE_EQ(crash.decay, 2.0);  // 1.6 × 1.25
  EXPECT_DOUBLE_EQ(dust_voice_params(design, kDustTestCrash, {{"crash_decay", 1.0}}, 1.0).decay, 1.25);

  struct Case {
    double program;
    int selected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Finite values go to the nearest program and are then held to 1 to 8, with the half in 2.5
  // going up to 3. NaN and both infinities select the default, 3, rather than an end of the range,
  // whereas 1e300 is finite and so ends at 8.
  const Case cases[] = {{0, 1}, {-3, 1}, {12, 8}, {2.5, 3}, {2.4, 2}, {nan, 3}, {inf, 3}, {-inf, 3}, {1e300, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(dust_program(c.program), c.selected) << c.program;
    EXPECT_EQ(dust_settings(design, {{"program", c.program}}).program, c.selected) << c.program;
  }
  EXPECT_EQ(dust_program(std::nullopt), 3);
  // BASIC leaves the crash at its own level and decay.
  const KitVoiceParams basic = dust_voice_params(design, kDustTestCrash, {{"program", -3}}, 1.0);
  // The crash's level control defaults to 1, which leaves its gain of 0.42 alone in the result.
  EXPECT_DOUBLE_EQ(basic.level, 0.42);
  EXPECT_DOUBLE_EQ(basic.decay, 1.6);
  // ACCENT's hat: 1.3 × 0.46, not held to 1 yet.
  EXPECT_DOUBLE_EQ(dust_voice_params(design, kDustTestHat, {{"program", 12}}, 1.0).level, 1.3 * 0.46);
}

TEST(DustSettings, DeepLowersTheKickAndHoldsTheSumAtTwoOctaves) {
  const EngineDesign design = test::dust_test_design();
  // The program's −2 is added before the limit applies: −23 − 2 = −25 is held to −24, while 5 − 2
  // = 3 passes unchanged.
  EXPECT_EQ(dust_voice_params(design, kDustTestKick, {{"program", 4}}, 1.0).tune, -2.0);
  EXPECT_EQ(dust_voice_params(design, kDustTestKick, {{"program", 4}, {"kick_tune", -23}}, 1.0).tune, -24.0);
  EXPECT_EQ(dust_voice_params(design, kDustTestKick, {{"program", 4}, {"kick_tune", 5}}, 1.0).tune, 3.0);
  // The decay's product is held to 2 s: 1.8 × 1.3.
  EXPECT_EQ(dust_voice_params(design, kDustTestKick, {{"program", 4}, {"kick_decay", 1.8}}, 1.0).decay, 2.0);
}

TEST(DustSettings, ParamsHoldTheirFields) {
  const EngineDesign design = test::dust_test_design();
  const KitVoiceParams params =
      dust_voice_params(design, kDustTestSnare, {{"snare_start", 5000}, {"snare_level", 2}}, 1.5);
  EXPECT_EQ(params.start, 4095.0);
  EXPECT_DOUBLE_EQ(params.level, 0.64);
  EXPECT_EQ(params.velocity, 1.0);
  EXPECT_EQ(params.attack, 0.0);
  EXPECT_EQ(params.noise, 0.0);
  EXPECT_EQ(params.tone, 0.5);
  EXPECT_EQ(params.width, 0.5);
  // A settings record built by hand: the decay is held to 5 ms at least,
  // the level to full.
  DustSettings settings;
  settings.program = 1;
  // The fields are level, tune, decay and start, in that order. Each lies outside its range,
  // because a hand-built record skips the trimming that a design's controls get, so
  // dust_voice_params has to hold the values itself.
  settings.rows[kDustTestSnare] = {3.0, -40.0, 0.0, -5.0};
  const KitVoiceParams held = dust_voice_params(settings, kDustTestSnare, -1.0);
  EXPECT_DOUBLE_EQ(held.level, 0.64);
  EXPECT_EQ(held.tune, -24.0);
  EXPECT_EQ(held.decay, 0.005);
  EXPECT_EQ(held.start, 0.0);
  EXPECT_EQ(held.velocity, 0.0);
}

TEST(DustSettings, OutLevelIsInDecibelsHeldToMinusSixtyAndPlusSix) {
  // The gain is 10^(dB / 20) after the limit: −80 is held to −60 and gives 0.001, and 10 is held
  // to 6 and gives about 1.995.
  EXPECT_DOUBLE_EQ(dust_gain(-80.0), 0.001);
  EXPECT_NEAR(dust_gain(10.0), 1.995, 0.0005);
  EXPECT_DOUBLE_EQ(dust_gain(10.0), dust_gain(6.0));
  EXPECT_EQ(dust_gain(0.0), 1.0);
  EXPECT_DOUBLE_EQ(dust_gain(-20.0), 0.1);
}

TEST(DustSettings, SlotsReadWhatTheMapReads) {
  // The first pass leaves the program unstored, so both readers must arrive at the same default of
  // 3. The second stores 6.6, which both must round to 7.
  for (const bool with_program : {false, true}) {
    EngineDesign design =
        test::dust_test_design({{"kick_level", 0.3}, {"glass_tune", -7}, {"tom5_decay", 1.1},
                                {"rim_start", 123}, {"out_level", -6}});
    if (with_program) test::store(design, {{"program", 6.6}});
    const TrimmedSlots slots(design);
    const DustSettings read = DustBinding(slots).read(slots);
    // Comparing whole records covers the rows and fields not named below. The single checks then
    // catch an error that both readers would share, such as a swapped row.
    EXPECT_EQ(read, dust_settings(design, {}));
    EXPECT_EQ(read.program, with_program ? 7 : 3);
    EXPECT_EQ(read.rows[0].level, 0.3);
    EXPECT_EQ(read.rows[25].tune, -7.0);
    EXPECT_EQ(read.rows[17].decay, 1.1);
    EXPECT_EQ(read.rows[6].start, 123.0);
    EXPECT_EQ(read.rows[1].decay, 0.3);  // the table's default
    EXPECT_EQ(read.out_level, -6.0);
  }
}

}  // namespace
}  // namespace engine
