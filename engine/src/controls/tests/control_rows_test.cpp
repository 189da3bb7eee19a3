/*
 * Checks the steps between constant tables or manual texts and the values the engine works with.
 * Rows become Control records, stated texts become lists and figures, control values become
 * per-route tables, and lane values become JSON. Footages and transposes without a usable figure
 * give an empty optional, while a control that is missing from the list reads as 0.
 */
#include "engine/src/controls/control_rows.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// The range is wide enough that clamping never touches the values used here, so any change in a
// result comes from the code that reads it.
Control wide(std::string_view name, double default_value = 0.0) {
  return Control::make("p", name, "L", -1e9, 1e9, default_value, "", "h");
}

TEST(ControlsFromRows, WordingByVariant) {
  static constexpr ControlRow kRows[] = {
      {"a_f_type", "FILTER TYPE", "positions", 0, 20, 0, "own note"},
      {"level", "LEVEL", "", 0, 1, 0.8, "how loud"},
  };
  const auto plain = controls_from_rows(kRows, "prov", RowsVariant::Plain);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[1].name, "level");
  EXPECT_EQ(plain[1].source, "no LEVEL found in the manual model");
  EXPECT_EQ(plain[1].note, "prov; how loud");
  EXPECT_EQ(plain[1].default_value, 0.8);
  EXPECT_TRUE(plain[1].pages.empty());
  EXPECT_FALSE(plain[1].range_from_manual);
  EXPECT_EQ(plain[0].max, 20.0);  // only the Norb44 variant narrows

  // With the word 0x140 the row's 0 to 20 shrinks to 0 to 2 and the note lists the three positions
  // left. With 0x7FF, bits 0 to 10 all set, the row's own range and note come through.
  const auto narrow = controls_from_rows(kRows, "prov", RowsVariant::Norb44, 0x140);
  EXPECT_EQ(narrow[0].source, "no FILTER TYPE found in a manual: the Norb44 has none");
  EXPECT_EQ(narrow[0].max, 2.0);
  EXPECT_TRUE(narrow[0].note.starts_with("prov; positions (0, LP; 1, BP; 2, HP)"));
  const auto full = controls_from_rows(kRows, "prov", RowsVariant::Norb44, 0x7FF);
  EXPECT_EQ(full[0].max, 20.0);
  EXPECT_EQ(full[0].note, "prov; own note");
}

TEST(TextPieces, SplitsAndTrims) {
  // Slashes and commas both separate here, whereas split_commas keeps "A / B" whole. Both trim the
  // pieces and drop empty ones.
  EXPECT_EQ(split_stated_list("A / B,, C"), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(split_commas("A / B,, C "), (std::vector<std::string>{"A / B", "C"}));
  EXPECT_TRUE(split_commas(" , ").empty());
  const std::vector<std::string_view> names{"SAW", "PULSE"};
  EXPECT_EQ(numbered_options(names), (std::vector<std::string>{"0, SAW", "1, PULSE"}));
}

TEST(FootRanges, NamesAndStatedValues) {
  struct Case {
    std::string_view footage;
    std::optional<std::string> name;
  };
  // A foot mark counts only at the very end: " 4 '" reads as 4, but the space after the mark in
  // "16' " leaves no readable number. A plus sign and leading zeros are accepted, a minus sign or
  // a number that is too large is not.
  const Case cases[] = {
      {"16'", "16-foot range data"}, {"16''", "16-foot range data"}, {"16' ", std::nullopt},
      {"+8", "8-foot range data"},   {"08'", "8-foot range data"},   {"-8", std::nullopt},
      {"+", std::nullopt},           {"99999999999", std::nullopt},  {" 4 '", "4-foot range data"},
  };
  for (const Case& c : cases) EXPECT_EQ(foot_range_name(c.footage), c.name) << c.footage;

  const std::vector<StatedFigure> figures = {
      {"8-foot range data", "about 16.35 Hz", {}, {4}, {}, {}, {}, "stated value"},
      {"lowest F key CV data with +1 transpose", "no figure", {}, {}, {}, {}, {}, "stated value"},
  };
  // Each footage keeps its place in the result. 16 is readable but has no figure, and "x'" is no
  // number, so both places stay empty.
  const std::vector<std::string_view> footages{"8'", "16'", "x'"};
  const auto feet = foot_range_values(footages, figures);
  ASSERT_EQ(feet.size(), 3u);
  EXPECT_EQ(feet[0], (StatedValue{16.35, {4}}));
  EXPECT_FALSE(feet[1].has_value());
  EXPECT_FALSE(feet[2].has_value());
  const std::vector<std::string_view> transposes{"+1"};
  EXPECT_FALSE(transpose_cv_values(transposes, figures)[0].has_value());  // its text holds no number
}

TEST(ControlValueCollections, NamedValuesAndRoutes) {
  std::vector<Control> controls{wide("x", 1.0), wide("route_1_curve"), wide("route_2_curve"),
                                wide("route_3_curve"), wide("route_3_src"), wide("route_3_dst"),
                                wide("mod_3_amount"), wide("route_3_amount", 9.0)};
  // The repeated "x" makes one entry with its override 0.5 rather than the default 1.0, and a name
  // without a control is still entered, as 0.
  const std::vector<std::string_view> names{"x", "missing", "x"};
  const ControlValues named = named_control_values(names, controls, {{"x", 0.5}});
  EXPECT_EQ(named.size(), 2u);
  EXPECT_EQ(named.at("x"), 0.5);
  EXPECT_EQ(named.at("missing"), 0.0);

  // Curves are rounded and then held between 0 and 7: 6.5 becomes 7, and 7.6 would be 8 but stops
  // at 7. The source 4.5 likewise rounds to 5 and the destination -2 is raised to 0, while the
  // amount keeps its sign and fraction.
  const ControlValues values{{"route_1_curve", 7.6}, {"route_2_curve", -0.4}, {"route_3_curve", 6.5},
                             {"route_3_src", 4.5},   {"route_3_dst", -2.0},   {"mod_3_amount", -0.25}};
  const auto curves = route_curves(controls, values);
  EXPECT_EQ(curves[0], 7u);
  EXPECT_EQ(curves[1], 0u);
  EXPECT_EQ(curves[2], 7u);
  // Route n sits at index n - 1, and a slot with no controls in the list reads as 0.
  EXPECT_EQ(curves[63], 0u);
  const auto specs = route_specs(controls, values);
  EXPECT_EQ(specs[2], (RouteSpec{5, 0, -0.25}));  // the amount is "mod_3_amount", not "route_3_amount"
  EXPECT_EQ(specs[63], (RouteSpec{}));
}

TEST(LaneJson, PitchPairsAndNulls) {
  EXPECT_EQ(zero_pairs(2).dump(), "[[0,0],[0,0]]");
  // No pairs must still be an empty array, not null.
  EXPECT_EQ(zero_pairs(0).dump(), "[]");
  const std::vector<float> values{0.5f, std::numeric_limits<float>::infinity()};
  // Only the exact name "pitch" pairs each value with a 0. JSON has no infinity, so it is written
  // as null in both forms.
  EXPECT_EQ(lane_values_json("pitch", values).dump(), "[[0.5,0],[null,0]]");
  EXPECT_EQ(lane_values_json("Pitch", values).dump(), "[0.5,null]");
}

}  // namespace
}  // namespace engine
