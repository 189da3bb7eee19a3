/*
 * Checks how the panel's controls become voice parameters and kit-wide gains. The values passed
 * with a call override those in the design, and the design's own values fill in the rest. Settings
 * can be read by name from a map or through slots bound beforehand, and both ways must agree. Most
 * controls run from 0 to 10 and are scaled by a tenth, while the decay pot bends at 4, where each
 * voice has its own default.
 */
#include "engine/src/models/kits/spark/spark_settings.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/spark/tests/spark_test_design.h"

namespace engine {
namespace {

TEST(SparkSettings, TheDecayPotRunsFromShortestThroughOwnToLongest) {
  struct Case {
    double out_decay;
    std::size_t row;
    double decay;
  };
  // Two straight lines meet at 4. For the bass, 2 is halfway from 0.02 to 0.1 and gives 0.06,
  // while 7 is halfway from 0.1 to 0.25 and gives 0.175. Settings outside 0 to 10 are held to the
  // ends.
  const Case cases[] = {
      {4, 0, 0.1},     {0, 0, 0.02},  {10, 0, 0.25},   {7, 0, 0.175},  {2, 0, 0.06},
      {4, 1, 0.06},    {0, 1, 0.012}, {10, 1, 0.15},   {4, 2, 0.005},  {0, 2, 0.001},
      {10, 2, 0.012},  {4, 3, 0.02},  {0, 3, 0.004},   {10, 3, 0.05},  {-3, 0, 0.02},
      {14, 0, 0.25},
  };
  for (const Case& c : cases) {
    const KitVoiceParams params =
        spark_voice_params(test::spark_test_design(), c.row, {{"out_decay", c.out_decay}}, 1.0);
    EXPECT_NEAR(params.decay, c.decay, 1e-15) << c.out_decay << " " << c.row;
  }
}

TEST(SparkSettings, TheAccentAndTheVoiceKnobScaleTheLevel) {
  struct Case {
    std::vector<std::pair<std::string, double>> values;
    std::size_t row;
    double accent;
    double level;
  };
  // The level is the row's gain times a tenth of the knob times the multiplier: the snare at 5
  // gives 0.4 × 0.5 × 1 = 0.2. A negative multiplier is held to 0.
  const Case cases[] = {
      {{}, 0, 1.0, 0.4},                        // a note, at the knob's default 10
      {{}, 2, 1.0, 0.8},                        // the rim's gain
      {{{"voice_snare", 5}}, 1, 1.0, 0.2},
      {{{"voice_clap", 0}}, 3, 2.0, 0.0},
      {{}, 0, 1.5, 0.6},                        // accent 5
      {{}, 0, 2.0, 0.8},                        // accent 10: doubled
      {{}, 2, 2.0, 1.6},                        // not held to full scale
      {{}, 0, 9.0, 1.6},                        // the multiplier held to 4
      {{}, 0, -1.0, 0.0},
  };
  for (const Case& c : cases) {
    EngineDesign design = test::spark_test_design();
    ControlValues values(c.values.begin(), c.values.end());
    const KitVoiceParams params = spark_voice_params(design, c.row, values, c.accent);
    EXPECT_NEAR(params.level, c.level, 1e-15) << c.row << " " << c.accent;
    // Velocity stays at 1 whatever the accent, so the accent acts through the level alone and is
    // not applied twice.
    EXPECT_EQ(params.velocity, 1.0);
    EXPECT_EQ(params.tune, 0.0);
    EXPECT_EQ(params.width, 0.5);
  }
  // The pot's 0 to 10 gives accented steps 1 to 2.
  const EngineDesign design = test::spark_test_design();
  for (const auto& [accent, m] : std::vector<std::pair<double, double>>{{0, 1.0}, {5, 1.5}, {10, 2.0}}) {
    // Worked out as 1 plus a tenth of the pot, so at 0 an accented step is no louder than the
    // others.
    EXPECT_EQ(spark_accent(spark_settings(design, {{"accent", accent}})), m) << accent;
  }
  for (const auto& [volume, gain] : std::vector<std::pair<double, double>>{{0, 0.0}, {4, 0.4}, {10, 1.0}}) {
    EXPECT_EQ(spark_gain(spark_settings(design, {{"out_volume", volume}})), gain) << volume;
  }
  EXPECT_EQ(spark_voice_params(design, 0, {{"out_tone", 3}}, 1.0).tone, 0.3);
}

TEST(SparkSettings, TheSlotsReadWhatTheMapReads) {
  const EngineDesign design = test::spark_test_design({{"voice_bass", 3},
                                                       {"voice_snare", 4},
                                                       {"voice_rim", 6},
                                                       {"voice_clap", 7},
                                                       {"out_volume", 8},
                                                       {"out_decay", 9},
                                                       {"out_tone", 2},
                                                       {"accent", 1},
                                                       {"pattern", 17}});
  const TrimmedSlots slots(design);
  const SparkSettings read = SparkBinding(slots).read(slots);
  EXPECT_EQ(read, spark_settings(design, {}));
  // Spot checks against the stored numbers, because the comparison above would also pass if both
  // readers made the same mistake. Index 2 is the rim.
  EXPECT_EQ(read.voices[2], 6.0);
  EXPECT_EQ(read.pattern, 17.0);
  // A design without the table reads every control as 0.
  const EngineDesign bare = test::design_with({}, {});
  const TrimmedSlots none(bare);
  // Binding to a control that is not there must be harmless and read as 0, the value a
  // default-constructed SparkSettings holds.
  EXPECT_EQ(SparkBinding(none).read(none), SparkSettings{});
  // The table's defaults: every voice at full, volume full, decay 4, tone
  // 5, accent 5, the first pattern.
  const SparkSettings defaults = spark_settings(test::spark_test_design(), {});
  EXPECT_EQ(defaults.voices, (std::array<double, 4>{10, 10, 10, 10}));
  EXPECT_EQ(defaults.out_volume, 10.0);
  EXPECT_EQ(defaults.out_decay, 4.0);
  EXPECT_EQ(defaults.out_tone, 5.0);
  EXPECT_EQ(defaults.accent, 5.0);
  EXPECT_EQ(defaults.pattern, 1.0);
}

}  // namespace
}  // namespace engine
