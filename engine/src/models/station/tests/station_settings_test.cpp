/*
 * Checks how control values turn into the station's settings and part records. The values can be
 * read from a map by name, from trimmed slots through a binding, or, for parts, from the control
 * rows, and the first test requires these readers to agree. The other tests store values outside
 * the useful range, or on a rounding edge, and check what the map reader makes of them.
 */
#include "engine/src/models/station/station_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/station/tests/station_test_design.h"

namespace engine {
namespace {

// Every control of the table opened to the whole number line, so the
// readers' own clamps are what a test sees.
EngineDesign station_open_design() {
  EngineDesign design = test::station_test_design();
  // The test design stores values of its own; without this they would stand in for the defaults of
  // controls a test does not set.
  design.document.controls.clear();
  for (Control& control : design.controls.edit()) {
    control.min = -std::numeric_limits<double>::infinity();
    control.max = std::numeric_limits<double>::infinity();
  }
  return design;
}

TEST(StationSettings, SlotFormGivesTheMapFormsRecords) {
  EngineDesign design = station_open_design();
  double v = 0.137;
  for (const Control& control : design.controls) {
    design.document.controls[std::string(control.name)] = v;
    // Gives neighbouring controls different values, so that two swapped controls would show. The
    // run starts 0.137, 0.523, 1.179, 2.294, 4.190, -0.110 and stays between about -0.3 and 4,
    // which brings in fractions, negatives and values above 1.
    v = v * 1.7 + 0.29;
    if (v > 4.0) v -= 4.3;
  }
  const TrimmedSlots slots(design);
  const StationSettingsBinding binding(slots);
  const ControlValues values = trimmed_control_values(design);
  EXPECT_EQ(binding.settings(slots), station_settings(design, values));
  const StationParts by_map = station_parts_of(design, values);
  const StationParts by_slots = binding.parts(slots);
  for (std::size_t p = 0; p < kStationPartCount; ++p) {
    EXPECT_EQ(by_slots[p].wave1, by_map[p].wave1) << p;
    EXPECT_EQ(by_slots[p].low, by_map[p].low) << p;
    EXPECT_EQ(by_slots[p].release, by_map[p].release) << p;
    EXPECT_EQ(by_slots[p].solo, by_map[p].solo) << p;
  }
  // The part reader of the control rows reads the same parts.
  const auto rows = station_part_settings(design.controls, values, station_part_names());
  // These four fields are not among those compared above, so this loop also widens what is covered
  // of the map reader.
  for (std::size_t p = 0; p < kStationPartCount; ++p) {
    EXPECT_EQ(rows[p].wave2, by_map[p].wave2) << p;
    EXPECT_EQ(rows[p].fx, by_map[p].fx) << p;
    EXPECT_EQ(rows[p].pan, by_map[p].pan) << p;
    EXPECT_EQ(rows[p].osc_mode, by_map[p].osc_mode) << p;
  }
}

TEST(StationSettings, PanelClampsAndRounding) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EngineDesign design = station_open_design();
  test::station_store(design, {{"bend", -3},        {"mod", 2},        {"hold", 0.5},      {"split", 0.49},
                               {"split_point", 59.5}, {"mode", 9},      {"edit_part", 9},   {"chorus_depth", -1},
                               {"steps_per_measure", 0}, {"velocity", 1.5}, {"touch", -0.2}, {"tempo", 0.5}});
  const StationSettings s = station_settings(design, trimmed_control_values(design));
  EXPECT_EQ(s.bend, -1.0);
  EXPECT_EQ(s.mod, 1.0);
  // A switch is on from 0.5 upwards: 0.5 turns hold on, and 0.49 leaves split off.
  EXPECT_TRUE(s.hold);
  EXPECT_FALSE(s.split);
  // Halves round up here, so 59.5 becomes key 60.
  EXPECT_EQ(s.split_point, 60.0);
  // Choices are held to their last index: 4 for the mode, 7 for the edited part.
  EXPECT_EQ(s.mode, 4U);
  EXPECT_EQ(s.edit_part, 7U);
  EXPECT_EQ(s.chorus_depth, 0.0);
  // The length of a step is divided by both this and the tempo, so each has a floor of 1 and
  // cannot reach zero.
  EXPECT_EQ(s.steps_per_measure, 1U);
  EXPECT_EQ(s.velocity, 1.0);
  EXPECT_EQ(s.touch, 0.0);
  EXPECT_EQ(s.tempo, 1.0);

  // A default that is not finite is what a map without the control reads.
  for (Control& control : design.controls.edit()) {
    if (control.name == "tempo" || control.name == "mode" || control.name == "steps_per_measure") {
      control.default_value = nan;
    }
  }
  // A stored value would win over the default, so the map has to be emptied for the defaults to be
  // read at all.
  design.document.controls.clear();
  const StationSettings n = station_settings(design, trimmed_control_values(design));
  EXPECT_EQ(n.tempo, 1.0);
  // Converting a NaN to an unsigned integer is undefined in C++, so it must be replaced before the
  // conversion. Each of the three readings ends at its lower limit.
  EXPECT_EQ(n.mode, 0U);
  EXPECT_EQ(n.steps_per_measure, 1U);
}

TEST(StationSettings, PartClamps) {
  EngineDesign design = station_open_design();
  test::station_store(design, {{"t3.wave1", 40}, {"t3.wave2", -2}, {"t3.osc_mode", 0.5}, {"t3.mix2", 1.5},
                               {"t3.pan", -2},   {"t3.low", 47.5}, {"t3.fx", 5},        {"t3.tone", 3},
                               {"t3.sustain", -1}, {"t3.mute", 0.7}, {"t3.attack", -1}});
  // Control names count parts from 1 and the array counts from 0, so "t3" is index 2.
  const StationPart p = station_parts_of(design, trimmed_control_values(design))[2];
  // Waveform numbers run from 0 to 31: 40 is held to 31, and -2 to 0 before it can wrap round as
  // an unsigned value.
  EXPECT_EQ(p.wave1, 31U);
  EXPECT_EQ(p.wave2, 0U);
  EXPECT_TRUE(p.osc_mode);
  EXPECT_EQ(p.mix2, 1.0);
  EXPECT_EQ(p.pan, -1.0);
  EXPECT_EQ(p.low, 48.0);
  EXPECT_EQ(p.fx, 2U);
  EXPECT_EQ(p.tone, 1.0);
  EXPECT_EQ(p.sustain, 0.0);
  EXPECT_TRUE(p.mute);
  EXPECT_EQ(p.attack, -1.0);  // as read: the voice start makes it instant
}

}  // namespace
}  // namespace engine
