/*
 * Checks how a design's control values become a `StrainSettings` record: how they are rounded and
 * clamped, and what a missing control gives. The helpers build a design, store values in it and
 * pass the trimmed values to the reader, with the table's ranges opened so that the reader's own
 * limits are the ones at work. The last test reads one design through the map, the bound slots and
 * the shared row readers and expects equal records.
 */
#include "engine/src/models/strain/strain_settings.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/strain/tests/strain_test_design.h"
#include "engine/src/tests/non_finite.h"

namespace engine {
namespace {

// The test design with every control open to the whole number line, so
// that the reader's own mapping sees the values a test gives.
EngineDesign strain_open_design() {
  EngineDesign design = test::strain_test_design();
  for (Control& control : design.controls.edit()) {
    control.min = -test::kInf;
    control.max = test::kInf;
  }
  return design;
}

StrainSettings strain_read_with(std::initializer_list<std::pair<std::string, double>> values) {
  EngineDesign design = strain_open_design();
  test::store(design, values);
  return strain_settings(design, trimmed_control_values(design));
}

TEST(StrainSettings, ReaderClampsAndRounds) {
  EXPECT_EQ(strain_read_with({{"voices", 0}}).voices, 1U);
  // A negative value has no unsigned count to convert to, so it has to be raised to 1 before the
  // conversion.
  EXPECT_EQ(strain_read_with({{"voices", -3}}).voices, 1U);
  EXPECT_EQ(strain_read_with({{"voices", 13}}).voices, 12U);
  EXPECT_EQ(strain_read_with({{"key_mode", 2.5}}).key_mode, 2U);
  EXPECT_EQ(strain_read_with({{"key_mode", -0.4}}).key_mode, 0U);
  EXPECT_EQ(strain_read_with({{"delay_time", 0.9}}).delay_time, 0.693);
  EXPECT_EQ(strain_read_with({{"chorus_feedback", 1.5}}).chorus_feedback, 0.9);
  EXPECT_EQ(strain_read_with({{"delay_feedback", 2.0}}).delay_feedback, 0.9);
  // The second cutoff is an offset and keeps its sign; the first is held to 0..1.
  EXPECT_EQ(strain_read_with({{"filter_cutoff_2", -0.7}}).filter2.cutoff, -0.7);
  EXPECT_EQ(strain_read_with({{"filter_cutoff_2", 1.5}}).filter2.cutoff, 1.0);
  EXPECT_EQ(strain_read_with({{"filter_cutoff", -0.3}}).filter1.cutoff, 0.0);
  EXPECT_EQ(strain_read_with({{"filter_cutoff", 1.4}}).filter1.cutoff, 1.0);
  // Rounded, not limited here.
  EXPECT_EQ(strain_read_with({{"transpose", 30.5}}).transpose, 31.0);
  // Goes to the nearest whole number, -60, with its sign kept; the half above goes up to 31.
  EXPECT_EQ(strain_read_with({{"osc2_semitone", -60.4}}).osc2.semitone, -60.0);
  EXPECT_EQ(strain_read_with({{"clock_tempo", 5000}}).clock_tempo, 999.0);
  EXPECT_EQ(strain_read_with({{"arp_octaves", 9}}).arp_octaves, 4U);
  EXPECT_EQ(strain_read_with({{"filter_saturation", 7}}).filter_saturation, 5U);
  // A switch is on from 0.5 upward, so 0.5 reads as on and 0.49 as off.
  EXPECT_TRUE(strain_read_with({{"twin_mode", 0.5}}).twin_mode);
  EXPECT_FALSE(strain_read_with({{"hold", 0.49}}).hold);
  EXPECT_EQ(strain_read_with({{"env2_time", -4}}).env2.time, -1.0);
  EXPECT_EQ(strain_read_with({{"env1_attack", -1}}).env1.attack, 0.0);
}

TEST(StrainSettings, MissingControlsReadZeroBeforeTheirMapping) {
  const EngineDesign bare = test::design_with({"strain"});
  // With no control table and an empty value map, each value reads 0 and then goes through its
  // limits. Fields with a lower limit of 1, such as the voice count and the tempo, come out as 1,
  // while the volume stays 0.
  const StrainSettings s = strain_settings(bare, {});
  EXPECT_EQ(s.voices, 1U);
  EXPECT_EQ(s.clock_tempo, 1.0);
  EXPECT_EQ(s.arp_octaves, 1U);
  EXPECT_EQ(s.osc1.wave, 1U);
  EXPECT_EQ(s.osc2.wave, 1U);
  EXPECT_EQ(s.volume, 0.0);
}

// A value for every control, crossing the switch points and the ranges.
EngineDesign strain_spread_design() {
  EngineDesign design = strain_open_design();
  double v = 0.137;
  for (const Control& control : design.controls) {
    design.document.controls[std::string(control.name)] = v;
    v = v * 1.7 + 0.29;
    if (v > 4.0) v -= 4.9;
  }
  return design;
}

TEST(StrainSettings, SlotFormAndSharedRowReadersGiveTheMapFormsRecord) {
  const EngineDesign design = strain_spread_design();
  const ControlValues values = trimmed_control_values(design);
  const StrainSettings map = strain_settings(design, values);
  const TrimmedSlots slots(design);
  const StrainSettingsBinding binding(slots);
  EXPECT_TRUE(strain_settings(binding, slots) == map);
  const ReaderDesign reader = reader_view(design);
  EXPECT_TRUE(read_strain_osc(reader, values, 1) == map.osc1);
  EXPECT_TRUE(read_strain_osc(reader, values, 2) == map.osc2);
  // The cutoff comes in as an argument, taken from the map form's own record, so these two
  // comparisons bear on the other filter fields.
  EXPECT_TRUE(read_strain_filter(reader, values, 1, map.filter1.cutoff) == map.filter1);
  EXPECT_TRUE(read_strain_filter(reader, values, 2, map.filter2.cutoff) == map.filter2);
  EXPECT_TRUE(read_strain_env(reader, values, 1) == map.env1);
  EXPECT_TRUE(read_strain_env(reader, values, 2) == map.env2);
  // A binding of the whole table reads every one of its rows.
  std::size_t bound = 0;
  // Counts the rows that found a source; a row the binding misses leaves the count short.
  for (const auto& source : binding.sources()) bound += source.has_value() ? 1 : 0;
  EXPECT_EQ(bound, kStrainControlCount);
}

}  // namespace
}  // namespace engine
