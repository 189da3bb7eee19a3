/*
 * Checks how a design's control values turn into the settings record the operator model plays
 * from, and into its voice count and volume floor. Where rounding and clamping are tested, the
 * values go through operator_read, which opens the control ranges first, so what shows is the
 * reading's own work. One test compares the two ways of reading, by name from the design and by
 * slot through a binding; the rest use the design alone.
 */
#include "engine/src/models/operator/operator_settings.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/operator/tests/operator_test_design.h"
#include "engine/src/tests/non_finite.h"

namespace engine {
namespace {

// The table's controls opened to the whole number line, so that a reading's
// own rounding and clamps see the values a test gives.
EngineDesign operator_open_design() {
  EngineDesign design = test::operator_test_design();
  for (Control& control : design.controls.edit()) {
    control.min = -test::kInf;
    control.max = test::kInf;
  }
  return design;
}

// The pairs go over the table's starting values, so a control a test leaves out keeps its start.
OperatorSettings operator_read(std::initializer_list<std::pair<std::string, double>> values) {
  EngineDesign design = operator_open_design();
  test::store(design, values);
  return operator_settings(design, {});
}

TEST(OperatorSettings, SlotFormGivesTheMapFormsRecord) {
  EngineDesign design = operator_open_design();
  // A value for every control, different from control to control and
  // crossing the switch and rounding points.
  double v = -3.37;
  for (const Control& control : design.controls) {
    design.document.controls[std::string(control.name)] = v;
    v = v * 1.7 + 0.61;
    if (v > 40.0) v -= 47.3;
  }
  // Slots and binding are taken after the values are written, so both forms read the same numbers.
  const TrimmedSlots slots(design);
  const OperatorSettingsBinding binding(design, slots);
  const OperatorSettings by_map = operator_settings(design, {});
  EXPECT_EQ(operator_settings(binding, slots), by_map);
  // The record does see the spread: operators and rows differ.
  EXPECT_NE(by_map.ops[0].ratio, by_map.ops[1].ratio);
  EXPECT_NE(by_map.peg_rates[0], by_map.peg_levels[0]);
}

TEST(OperatorSettings, WholeNumbersAndSwitchesAreHeldToTheirTables) {
  struct Case {
    const char* name;
    double value;
    std::uint64_t algorithm;
    std::uint64_t lfo_wave;
    double feedback;
  };
  // A half rounds away from zero and the result is held to the table: algorithm 2.5 reads as 3 and
  // 40 as 32, feedback 3.5 as 4 and 7.6 as 7. The 1e300 row shows that a value past any integer
  // type still ends at the top.
  for (const Case& c : std::vector<Case>{{"algorithm", 0.0, 1, 0, 0},
                                         {"algorithm", -5.0, 1, 0, 0},
                                         {"algorithm", 2.5, 3, 0, 0},
                                         {"algorithm", 40.0, 32, 0, 0},
                                         {"algorithm", 1e300, 32, 0, 0},
                                         {"lfo_wave", 9.0, 1, 5, 0},
                                         {"lfo_wave", -1.0, 1, 0, 0},
                                         {"lfo_wave", 3.5, 1, 4, 0},
                                         {"feedback", 7.6, 1, 0, 7},
                                         {"feedback", -2.0, 1, 0, 0},
                                         {"feedback", 3.5, 1, 0, 4}}) {
    // The case's pair comes last so that it replaces the 0 stored under the same name. Algorithm 0
    // reads as 1, which is what the rows for the other controls expect.
    const OperatorSettings s =
        operator_read({{"algorithm", 0.0}, {"lfo_wave", 0.0}, {"feedback", 0.0}, {c.name, c.value}});
    EXPECT_EQ(s.algorithm, c.algorithm) << c.name << " " << c.value;
    EXPECT_EQ(s.lfo_wave, c.lfo_wave) << c.name << " " << c.value;
    EXPECT_EQ(s.feedback, c.feedback) << c.name << " " << c.value;
  }
  const OperatorSettings s = operator_read({{"transpose", 2.5}, {"pms", -1.5}, {"mono", 0.5}, {"lfo_sync", 0.49},
                                            {"op3_detune", -2.5}, {"op3_on", 0.5}, {"op2_ks_curve", 0.49}});
  // Negative halves go away from zero too, -2.5 to -3, and a switch is on from 0.5 up, so 0.49 is
  // off. Control names count operators from 1 and the array from 0: op3 is ops[2].
  EXPECT_EQ(s.transpose, 3.0);
  EXPECT_EQ(s.pms, -2.0);
  EXPECT_TRUE(s.mono);
  EXPECT_FALSE(s.lfo_sync);
  EXPECT_EQ(s.ops[2].detune, -3.0);
  EXPECT_TRUE(s.ops[2].on);
  EXPECT_FALSE(s.ops[1].ks_curve);
}

TEST(OperatorSettings, MissingControlsReadAsZero) {
  // This design has the feature but no control table; the 0 read for algorithm is then raised to
  // 1.
  const OperatorSettings s = operator_settings(test::design_with({"operator"}), {});
  EXPECT_EQ(s.algorithm, 1U);
  EXPECT_EQ(s.lfo_wave, 0U);
  EXPECT_EQ(s.feedback, 0.0);
  EXPECT_FALSE(s.ops[0].on);
}

TEST(OperatorSettings, VoiceCountFromTheStatedSimultaneousSounds) {
  const auto design_stating = [](const char* value) {
    EngineDesign design = test::design_with({"operator"});
    StatedFigure figure;
    figure.name = "simultaneous sounds";
    figure.value = value;
    figure.pages = {5};
    design.figures.push_back(std::move(figure));
    return design;
  };
  EXPECT_EQ(operator_voice_count(test::design_with({"operator"})), 16U);
  EXPECT_EQ(operator_voice_count(design_stating("8")), 8U);
  EXPECT_EQ(operator_voice_count(design_stating("1")), 1U);
  // A count above 32 is held to 32 and the words after the number are passed over; text with no
  // number gives the 16 of a design that states nothing.
  EXPECT_EQ(operator_voice_count(design_stating("64 voices")), 32U);
  EXPECT_EQ(operator_voice_count(design_stating("many")), 16U);
}

TEST(OperatorSettings, VolumeFloorIsTheControlsBottom) {
  EXPECT_EQ(operator_volume_floor(test::operator_test_design()), -44.0);
  EXPECT_EQ(operator_volume_floor(test::design_with({"operator"})), -44.0);
  EngineDesign design = test::operator_test_design();
  for (Control& control : design.controls.edit()) {
    if (control.name == "volume") control.min = -60.0;
  }
  EXPECT_EQ(operator_volume_floor(design), -60.0);
}

}  // namespace
}  // namespace engine
