// The Titan's table on its design: both layers and the panel in order at the
// end of the list, the switches that start apart between the layers, the
// rows whose bounds stand out, and the controls of its names it replaces.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/controls/control.h"
#include "engine/src/controls/manual_controls.h"
#include "engine/src/tables/tests/table_checks.h"
#include "engine/src/tables/titan.h"

namespace engine {
namespace {

constexpr std::string_view kTitanTestLeadIn =
    "the engine's own: the service manual prints no range for this control, so its range and "
    "starting value are modelled";
constexpr std::size_t kTitanTestRows = 81;
constexpr std::size_t kTitanTestLayerRows = 27;

std::span<const Control> titan_rows(const EngineDesign& design) {
  return test::controls_from(design, "l1_pw", kTitanTestRows);
}

// A row as the plain row rule makes it.
Control titan_plain_row(std::string_view name, std::string_view label, std::string_view unit, double min,
                        double max, double start, std::string_view help) {
  Control c;
  c.name = intern_control_name(name);
  c.label = std::string(label);
  c.unit = std::string(unit);
  c.min = min;
  c.max = max;
  c.default_value = start;
  c.source = "no " + std::string(label) + " found in the manual model";
  c.note = std::string(kTitanTestLeadIn) + "; " + std::string(help);
  return c;
}

TEST(TitanTable, LayerOneThenLayerTwoThenThePanelCloseTheList) {
  const EngineDesign design = test::fixture_design("titan");
  const std::span<const Control> rows = titan_rows(design);
  ASSERT_EQ(rows.size(), kTitanTestRows);
  EXPECT_EQ(rows.data() + rows.size(), design.controls.data() + design.controls.size());
  struct Case {
    std::size_t index;
    std::string_view name;
  };
  const Case cases[] = {{0, "l1_pw"},   {26, "l1_bnd"},   {27, "l2_pw"},
                        {53, "l2_bnd"}, {54, "mix_bal"}, {80, "voices"}};
  for (const Case& c : cases) EXPECT_EQ(rows[c.index].name, c.name) << c.index;
}

TEST(TitanTable, TheSecondLayerRepeatsTheFirstUnderItsOwnHeads) {
  const EngineDesign design = test::fixture_design("titan");
  const std::span<const Control> rows = titan_rows(design);
  ASSERT_EQ(rows.size(), kTitanTestRows);
  for (std::size_t i = 0; i < kTitanTestLayerRows; ++i) {
    const Control& one = rows[i];
    const Control& two = rows[kTitanTestLayerRows + i];
    ASSERT_TRUE(one.name.starts_with("l1_") && one.label.starts_with("LAYER I ")) << one.name;
    const std::string template_label = one.label.substr(std::string_view("LAYER I ").size());
    EXPECT_EQ(two.name, "l2_" + std::string(one.name.substr(3)));
    EXPECT_EQ(two.label, "LAYER II " + template_label);
    EXPECT_EQ(two.source, "no LAYER II " + template_label + " found in the manual model");
    EXPECT_EQ(two.unit, one.unit) << two.name;
    EXPECT_EQ(two.min, one.min) << two.name;
    EXPECT_EQ(two.max, one.max) << two.name;
    EXPECT_EQ(two.note, one.note) << two.name;
  }
}

TEST(TitanTable, RowsThatStandOutAreExact) {
  const EngineDesign design = test::fixture_design("titan");
  const Control expected[] = {
      titan_plain_row("l1_saw", "LAYER I SAW", "positions", 0, 1, 1, "the sawtooth wave is in the mix (1)"),
      titan_plain_row("l2_saw", "LAYER II SAW", "positions", 0, 1, 0, "the sawtooth wave is in the mix (1)"),
      titan_plain_row("l1_sqr", "LAYER I SQUARE", "positions", 0, 1, 0, "the square wave is in the mix (1)"),
      titan_plain_row("l2_sqr", "LAYER II SQUARE", "positions", 0, 1, 1, "the square wave is in the mix (1)"),
      titan_plain_row("l1_bnd", "LAYER I BEND", "positions", 0, 1, 1, "the bender reaches the layer (1)"),
      titan_plain_row("l2_bnd", "LAYER II BEND", "positions", 0, 1, 1, "the bender reaches the layer (1)"),
      titan_plain_row("voices", "VOICES", "voices", 1, 8, 8, "how many keys sound at once, one to eight"),
      titan_plain_row("octave", "KEYBOARD RANGE", "octaves", -1, 1, 0,
                      "the keyboard's range: the voice sounds an octave under (-1) or over (+1) the key"),
      titan_plain_row("hold", "HOLD", "positions", 0, 1, 0,
                      "positions (0, Off; 1, On): notes keep sounding after the keys come up"),
      titan_plain_row("bend", "BENDER", "position", -1, 1, 0,
                      "where the bender lever stands, full left (-1) through the middle (0) to full right "
                      "(+1), scaled by the pitch depth"),
  };
  for (const Control& want : expected) {
    const Control* got = find_control(design.controls, want.name);
    ASSERT_NE(got, nullptr) << want.name;
    EXPECT_EQ(*got, want) << want.name;
  }
}

TEST(TitanTable, OnlyTheVoicesStartAtOneAndOnlyTheKeyboardRangeCountsOctaves) {
  const EngineDesign design = test::fixture_design("titan");
  const std::span<const Control> rows = titan_rows(design);
  ASSERT_EQ(rows.size(), kTitanTestRows);
  std::vector<std::string_view> min_one;
  std::vector<std::string_view> octaves;
  for (const Control& c : rows) {
    if (c.min == 1.0) min_one.push_back(c.name);
    if (c.unit == "octaves") octaves.push_back(c.name);
  }
  EXPECT_EQ(min_one, std::vector<std::string_view>{"voices"});
  EXPECT_EQ(octaves, std::vector<std::string_view>{"octave"});
}

TEST(TitanTable, ControlsOfItsNamesAlreadyInTheListGiveWayToItsOwn) {
  // A polyphonic keyboard and a footage list make the manual's own voices
  // and octave controls.
  test::DesignFixture fixture = test::read_design_fixture("titan");
  fixture.manual.values.push_back(ModelValue{"keyboard", "polyphonic", std::nullopt, std::nullopt, {3}, {}});
  fixture.manual.values.push_back(ModelValue{"footage", "16' 8' 4'", std::nullopt, std::nullopt, {4}, {}});
  const std::vector<Control> stated = manual_controls(fixture.manual).controls;
  for (const std::string_view name : {"voices", "octave"}) {
    ASSERT_NE(find_control(stated, name), nullptr) << name;
  }
  EngineDesign design = test::instantiate_fixture(std::move(fixture));
  const std::vector<Control> placed = design.controls;
  ASSERT_EQ(titan_rows(design).size(), kTitanTestRows);
  for (const std::string_view name : {"voices", "octave"}) {
    EXPECT_EQ(std::ranges::count(placed, name, &Control::name), 1) << name;
    EXPECT_EQ(find_control(placed, name)->note.substr(0, kTitanTestLeadIn.size()), kTitanTestLeadIn) << name;
  }

  // Another table's hold and bend, then the Titan's table once more: one
  // copy of each of its rows, where and as the first run left them.
  design.controls.insert(design.controls.begin(),
                         {Control::make("another table", "hold", "HOLD", 0, 2, 2, "positions", "kept keys"),
                          Control::make("another table", "bend", "BEND", -2, 2, 0, "semitones", "the wheel")});
  titan_controls(design.controls.edit());
  EXPECT_EQ(design.controls, placed);
}

TEST(TitanTable, IsWellFormed) {
  const EngineDesign design = test::fixture_design("titan");
  const std::span<const Control> rows = titan_rows(design);
  ASSERT_EQ(rows.size(), kTitanTestRows);
  test::expect_well_formed_table(rows, kTitanTestLeadIn);
}

TEST(TitanTable, TextsAndFiguresArePinned) {
  const EngineDesign design = test::fixture_design("titan");
  EXPECT_EQ(test::control_list_digest(titan_rows(design)),
            "b89cbf37cc88d408fbaa5e9e09be63ce49319f3c1350bb73a26695960e24a1ee");
}

}  // namespace
}  // namespace engine
