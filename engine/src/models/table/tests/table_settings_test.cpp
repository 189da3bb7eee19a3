/*
 * Checks how a Table design's controls and stated figures become one settings record. The record
 * can be read from a map of trimmed values or through slots bound beforehand, and the first test
 * requires both ways to agree. The others use the map form to pin down clamping, rounding and the
 * figures' fallbacks. Where clamps are tested, the controls' own ranges are opened first, since
 * trimming to a range would otherwise hide what the reader does.
 */
#include "engine/src/models/table/table_settings.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/table/tests/table_test_design.h"

namespace engine {
namespace {

// Every control opened to the whole number line, so the clamps seen are
// the reader's own.
EngineDesign table_open_design(std::vector<StatedFigure> figures = {}) {
  EngineDesign design = test::table_design_stating(std::move(figures));
  for (Control& control : design.controls.edit()) {
    control.min = -std::numeric_limits<double>::infinity();
    control.max = std::numeric_limits<double>::infinity();
  }
  return design;
}

TEST(TableSettings, SlotFormReadsTheSameRecordAsTheMapForm) {
  EngineDesign design = table_open_design({test::table_stated("voice count", "5"),
                                           test::table_stated("voice D/A converter resolution", "10 bit")});
  // The stored numbers differ from control to control, -1.37, -1.719, -2.3123 and so on, so a slot
  // bound to the wrong control can show up as a difference between the records.
  double v = -1.37;
  for (const Control& control : design.controls) {
    design.document.controls[std::string(control.name)] = v;
    v = v * 1.7 + 0.61;
    if (v > 70.0) v -= 90.0;
  }
  const TrimmedSlots slots(design);
  const TableSettings map = table_settings(design, trimmed_control_values(design));
  // The binding is made from the same design and slots that are then read; the comparison covers
  // the whole record.
  EXPECT_EQ(table_settings(TableSettingsBinding(design, slots), slots), map);
  EXPECT_EQ(map.voices, 5U);
  // Ten bits give 2^10 = 1,024 levels.
  EXPECT_EQ(map.dac_levels, 1024.0);
}

TEST(TableSettings, ClampsAndPositions) {
  const EngineDesign design = table_open_design();
  // `field` picks the one member a row looks at. The lambdas below capture nothing, so they
  // convert to plain function pointers.
  struct Row {
    std::string name;
    double value;
    double (*field)(const TableSettings&);
    double expected;
  };
  const auto table = [](const TableSettings& s) { return static_cast<double>(s.table); };
  const auto shape = [](const TableSettings& s) { return static_cast<double>(s.lfo_shape); };
  const auto wave = [](const TableSettings& s) { return s.wave; };
  const auto mono = [](const TableSettings& s) { return s.mono ? 1.0 : 0.0; };
  const auto sustain = [](const TableSettings& s) { return s.filt_adsr.sustain; };
  const auto env = [](const TableSettings& s) { return s.wave_env; };
  const auto cutoff = [](const TableSettings& s) { return s.cutoff; };
  // Choices are rounded and then held to their range: table 2.5 becomes 3 and 9 becomes 7. The
  // voice mode switches at 0.5 exactly. The cutoff of 90,000 comes through unchanged, because the
  // reader sets no ceiling there; the voice limits it when it renders.
  const Row rows[] = {
      {"table", 9, table, 7},       {"table", -3, table, 0},     {"table", 2.5, table, 3},
      {"lfo_shape", 4, shape, 3},   {"lfo_shape", -1, shape, 0}, {"wave", 70, wave, 63},
      {"wave", -2, wave, 0},        {"voice_mode", 0.49, mono, 0}, {"voice_mode", 0.5, mono, 1},
      {"voice_mode", 2, mono, 1},   {"filt_s", 1.5, sustain, 1}, {"wave_env", -3, env, -1},
      {"cutoff", 90000, cutoff, 90000},
  };
  for (const Row& row : rows) {
    // The map holds just the row's value, so the reader must also cope with the other controls
    // being absent.
    ControlValues values;
    values[row.name] = row.value;
    EXPECT_EQ(row.field(table_settings(design, values)), row.expected) << row.name << " " << row.value;
  }
}

TEST(TableSettings, StatedVoicesAndResolution) {
  struct Row {
    std::vector<StatedFigure> figures;
    std::uint64_t voices;
    double levels;
  };
  // Without figures the result is 8 voices and 2^12 = 4,096 levels. Voices are rounded and held to
  // 1 to 16, so 2.6 gives 3 and 40 gives 16. Bits are held to 1 to 24: a stated 0 still gives 2
  // levels, and 32 gives 2^24 = 16,777,216.
  const Row rows[] = {
      {{}, 8, 4096},
      {{test::table_stated("voice count", "0")}, 1, 4096},
      {{test::table_stated("voice count", "2.6 voices")}, 3, 4096},
      {{test::table_stated("voice count", "40")}, 16, 4096},
      {{test::table_stated("voice D/A converter resolution", "1 bit")}, 8, 2},
      {{test::table_stated("voice D/A converter resolution", "0")}, 8, 2},
      {{test::table_stated("voice D/A converter resolution", "32 bits")}, 8, 16777216},
  };
  for (const Row& row : rows) {
    const EngineDesign design = test::table_design_stating(row.figures);
    // An empty map is enough, since voices and resolution come from the figures and not from a
    // control.
    const TableSettings s = table_settings(design, ControlValues{});
    EXPECT_EQ(s.voices, row.voices) << (row.figures.empty() ? "none" : row.figures[0].value);
    EXPECT_EQ(s.dac_levels, row.levels) << (row.figures.empty() ? "none" : row.figures[0].value);
  }
}

}  // namespace
}  // namespace engine
