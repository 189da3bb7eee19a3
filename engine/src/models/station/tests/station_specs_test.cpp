/*
 * Checks the table of specification figures, and what the station makes of figures a model states.
 * Stated values go in as text, `station_specs` gives each row a value, a source and the text it
 * came from, and `station_figures` turns the rows into the numbers behind the oscillator budget
 * and the cost of a voice. Rows are addressed by index, so their order is part of what is tested.
 */
#include "engine/src/models/station/station_specs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

ModelValue station_stated(std::string name, std::string value) {
  ModelValue v;
  v.name = std::move(name);
  v.value = std::move(value);
  v.pages = {2};
  return v;
}

TEST(StationSpecs, RowsInOrderWithTheirDefaultsAndScales) {
  struct Row {
    std::size_t index;
    const char* label;
    double default_value;
    double scale;
  };
  // The scale is the unit of a stated figure: the memory row counts in units of 1048576, and its
  // default of 2097152 is two of them.
  const Row rows[] = {
      {0, "Single-mode voice count", 16, 1},  {1, "Single-mode oscillator count", 16, 1},
      {2, "Double-mode voice count", 8, 1},   {3, "Double-mode oscillator count", 16, 1},
      {4, "Keyboard size", 61, 1},            {5, "Waveform memory word capacity", 2097152, 1048576},
      {7, "DAC resolution", 16, 1},           {8, "Filter slope", 24, 1},
      {11, "Sequencer track count", 8, 1},
  };
  const auto table = station_spec_rows();
  for (const Row& r : rows) {
    EXPECT_EQ(table[r.index].label, r.label);
    EXPECT_EQ(table[r.index].default_value, r.default_value) << r.label;
    EXPECT_EQ(table[r.index].scale, r.scale) << r.label;
  }
}

TEST(StationSpecs, DefaultsGiveSixteenOscillatorsOneOrTwoAVoiceAndSixteenBits) {
  const StationSpecs specs = station_specs({});
  const StationFigures figures = station_figures(specs);
  EXPECT_EQ(station_oscillator_budget(figures), 16U);
  // The costs agree with the default rows: 16 oscillators over 16 voices is 1 each, and 16 over 8
  // is 2.
  EXPECT_EQ(station_oscillator_cost(figures, false), 1U);
  EXPECT_EQ(station_oscillator_cost(figures, true), 2U);
  EXPECT_EQ(figures.dac_bits, 16.0);
  // A row that falls back on its default names the missing label in its source and keeps its text
  // empty.
  EXPECT_EQ(specs[0].source, "the engine's own: the model states no \"Single-mode voice count\"");
  EXPECT_TRUE(specs[0].text.empty());
}

TEST(StationSpecs, StatedFiguresAndTheirFallbacks) {
  // The four entries cover a number followed by a word, a text with no number, a scaled number and
  // a zero. "many" counts as not stated, so that row keeps its default of 8, and "4 M words"
  // becomes 4 * 1048576 = 4194304.
  const std::vector<ModelValue> stated = {
      station_stated("Single-mode voice count", "32 voices"),
      station_stated("Double-mode voice count", "many"),
      station_stated("Waveform memory word capacity", "4 M words"),
      station_stated("Single-mode oscillator count", "0"),
  };
  const StationSpecs specs = station_specs(stated);
  EXPECT_EQ(specs[0].value, 32.0);
  EXPECT_EQ(specs[0].source, "manual model");
  EXPECT_EQ(specs[0].text, "32 voices");
  EXPECT_EQ(specs[2].value, 8.0);
  EXPECT_EQ(specs[2].source, "the engine's own: the model states no \"Double-mode voice count\"");
  EXPECT_EQ(specs[5].value, 4194304.0);
  // The stated zero is not replaced by the default, which would give 16; the budget is raised to
  // its floor of 1.
  EXPECT_EQ(station_oscillator_budget(station_figures(specs)), 1U);
}

}  // namespace
}  // namespace engine
