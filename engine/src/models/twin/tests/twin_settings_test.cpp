/*
 * Checks how control values turn into TwinSettings: which way steps round, where values are held,
 * and what a design with no controls gives. Values can be read from a map by name or from trimmed
 * slots through a binding, and the last test holds the two forms to the same result. The
 * single-value tests go through twin_read, which uses the map form.
 */
#include "engine/src/models/twin/twin_settings.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/twin/tests/twin_test_design.h"

namespace engine {
namespace {

// The Twin's table opened to the whole number line, so the reader's own
// clamps are what a test sees.
EngineDesign twin_open_design() {
  EngineDesign design = test::design_with({"twin"});
  twin_controls(design.controls.edit(), {});
  for (Control& control : design.controls.edit()) {
    control.min = -std::numeric_limits<double>::infinity();
    control.max = std::numeric_limits<double>::infinity();
    control.default_value = 0.0;
  }
  return design;
}

TwinSettings twin_read(const EngineDesign& design, std::initializer_list<std::pair<std::string, double>> values) {
  ControlValues map;
  for (const auto& [name, value] : values) map[name] = value;
  return twin_settings(design, map);
}

TEST(TwinSettings, KeyboardOctaveFeedbackAndModulationSteps) {
  const EngineDesign design = twin_open_design();
  struct Case {
    double kb_octave;
    std::int32_t shift;
  };
  // The value is rounded, held to 0 to 2 and then lowered by one: 7 is held to 2 and gives 1, 0.5
  // rounds up to 1 and gives 0, 0.49 rounds to 0 and gives -1.
  for (const Case c : {Case{2, 1}, Case{7, 1}, Case{1.4, 0}, Case{0.5, 0}, Case{0.49, -1}, Case{0, -1}, Case{-3, -1}}) {
    EXPECT_EQ(twin_read(design, {{"kb_octave", c.kb_octave}}).kb_octave, c.shift) << c.kb_octave;
  }
  EXPECT_EQ(twin_read(design, {{"delay_feedback", 1.5}}).delay_feedback, 0.95);
  EXPECT_EQ(twin_read(design, {{"delay_feedback", 0.4}}).delay_feedback, 0.4);
  EXPECT_EQ(twin_read(design, {{"mg_dco", 7.5}}).mg_dco, 8.0);
  EXPECT_EQ(twin_read(design, {{"mg_vcf", 40}}).mg_vcf, 15.0);
  EXPECT_EQ(twin_read(design, {{"detune", -2}}).detune, 0U);
  EXPECT_EQ(twin_read(design, {{"glide_time", -1}}).glide_time, 0.0);
  const TwinSettings groups = twin_read(design, {{"dco2_octave", 2.5}, {"dco2_wave", 4}, {"deg3_break", 2}});
  // 2.5 becomes 3, so halves round up and not to the even number. Controls are numbered from 1 and
  // the arrays from 0.
  EXPECT_EQ(groups.dco[1].octave, 3U);
  EXPECT_EQ(groups.dco[1].wave, 1U);
  EXPECT_EQ(groups.deg[2].break_level, 1.0);
}

TEST(TwinSettings, ADesignWithoutControlsPlaysWholeAnOctaveDown) {
  const TwinSettings s = twin_settings(test::design_with({"twin"}), ControlValues{});
  EXPECT_EQ(s.key_mode, 0U);
  // With nothing to read, the keyboard octave counts as step 0, which is the octave below.
  EXPECT_EQ(s.kb_octave, -1);
  for (const TwinDco& dco : s.dco) {
    EXPECT_EQ(dco.octave, 0U);
    EXPECT_EQ(dco.wave, 0U);
  }
  EXPECT_FALSE(s.hold);
}

TEST(TwinSettings, SlotFormEqualsMapForm) {
  EngineDesign design = twin_open_design();
  double v = 0.137;
  for (const Control& control : design.controls) {
    design.document.controls[std::string(control.name)] = v;
    v = v * 1.7 + 0.29;
    // The values run 0.137, 0.52, 1.18, 2.29, then 4.19 wraps to -0.11, so the controls get
    // fractions, large steps and negative numbers.
    if (v > 4.0) v -= 4.3;
  }
  const TrimmedSlots slots(design);
  const TwinSettingsBinding binding(slots);
  const TwinSettings by_map = twin_settings(design, trimmed_control_values(design));
  // Whole structs are compared, so a control that one form reads into another field shows up
  // wherever the values differ.
  EXPECT_EQ(twin_settings(binding, slots), by_map);
  // The spread crosses the switch points: not every field is at its start.
  EXPECT_NE(by_map, TwinSettings{});
}

}  // namespace
}  // namespace engine
