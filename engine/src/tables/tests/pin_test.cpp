#include "engine/src/tables/pin.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/src/design/owns_control.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kPinTestCount = 292;

constexpr std::string_view kPinTestLeadIn =
    "the engine's own: the service manual lists the span of this front-panel control among its unknowns, so its "
    "range and starting value are modelled";

std::span<const Control> pin_table(const EngineDesign& design) {
  return test::controls_from(design, "osc1_sine", kPinTestCount + 1);
}

TEST(PinNames, AllTwoHundredFiftySixInOrderTwoDigitsEach) {
  ASSERT_EQ(kPinNames.size(), 256u);
  for (std::size_t k = 0; k < kPinNames.size(); ++k) {
    EXPECT_EQ(kPinNames[k], fmt::format("pm{:02}{:02}", k / 16, k % 16)) << k;
    EXPECT_EQ(pin_name(k / 16, k % 16), kPinNames[k]) << k;
  }
  EXPECT_EQ(kPinNames[0], "pm0000");
  EXPECT_EQ(kPinNames[15], "pm0015");
  EXPECT_EQ(kPinNames[17], "pm0101");
  EXPECT_EQ(kPinNames[255], "pm1515");
  EXPECT_EQ(pin_name(13, 12), "pm1312");
  EXPECT_EQ(pin_name(0, 2), "pm0002");
  // Outside the matrix there is no pin, and no throw.
  EXPECT_TRUE(pin_name(16, 0).empty());
  EXPECT_TRUE(pin_name(0, 16).empty());
  static_assert(pin_name(13, 12) == "pm1312", "the names are there at compile time");
}

TEST(PinTable, TwoHundredNinetyTwoRowsInTableOrder) {
  const EngineDesign design = test::fixture_design("pin_bank");
  const auto rows = pin_table(design);
  ASSERT_EQ(rows.size(), kPinTestCount);
  EXPECT_EQ(rows.front().name, "osc1_sine");
  EXPECT_EQ(rows.back().name, "rear_view");
  EXPECT_EQ(&rows.back(), &design.controls.back()) << "the table's rows end the list";

  std::vector<std::string> expected;
  for (const RowInstance& oscillator : kPinOscillators) {
    for (const std::string_view row : pin_mix_row_names()) {
      expected.push_back(std::string(oscillator.name_head) + std::string(row));
    }
  }
  const auto panel = pin_panel_row_names();
  ASSERT_EQ(panel.size(), 26u);
  for (std::size_t i = 0; i < 21; ++i) expected.emplace_back(panel[i]);
  for (const std::string_view pin : kPinNames) expected.emplace_back(pin);
  for (std::size_t i = 21; i < panel.size(); ++i) expected.emplace_back(panel[i]);
  ASSERT_EQ(expected.size(), kPinTestCount);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i].name, expected[i]) << i;
  EXPECT_EQ(rows[9].name, "osc2_range");
  EXPECT_EQ(rows[10].name, "osc2_shape");
  EXPECT_EQ(rows[31].name, "pm0000");
  EXPECT_EQ(rows[286].name, "pm1515");
  EXPECT_EQ(rows[287].name, "osc1_freq");
}

TEST(PinTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = test::fixture_design("pin_bank");
  const auto rows = pin_table(design);
  ASSERT_EQ(rows.size(), kPinTestCount);
  test::expect_well_formed_table(rows, kPinTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "5c1ea76ba3ea026a06365ce05e2b7519a8efd73f9607d520ffdca89d305ce38a");
}

// Every pin: its two ends in capitals in the label, as listed in the help,
// five colours, and only the first input into the filter set.
TEST(PinTable, EveryPinNamesItsEndsAndOnlyOneStartsSet) {
  const EngineDesign design = test::fixture_design("pin_bank");
  for (std::size_t row = 0; row < kPinMatrixSize; ++row) {
    for (std::size_t column = 0; column < kPinMatrixSize; ++column) {
      const Control* pin = find_control(design.controls, pin_name(row, column));
      ASSERT_NE(pin, nullptr) << row << " " << column;
      std::string upper = fmt::format("MATRIX {} TO {}", kPinSources[row], kPinDestinations[column]);
      std::ranges::transform(upper, upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
      EXPECT_EQ(pin->label, upper);
      EXPECT_NE(pin->note.find(fmt::format("the socket where {} meets {};", kPinSources[row],
                                           kPinDestinations[column])),
                std::string::npos)
          << pin->note;
      EXPECT_EQ(pin->max, 4);
      EXPECT_EQ(pin->default_value, row == 0 && column == 2 ? 2 : 0) << pin->name;
    }
  }
}

// The rows the edge cases name, every field: the trapezoid's pin into the
// filter's frequency, the one pin set from the start, both ramps (the first
// oscillator's on, the second's off) and both symmetries at a half.
TEST(PinTable, EdgeRowsExactly) {
  const EngineDesign design = test::fixture_design("pin_bank");
  const auto rows = pin_table(design);
  constexpr auto expected = std::to_array<ControlRow>({
      {"pm1312", "MATRIX TRAPEZOID TO FILTER FREQ", "positions", 0, 4, 0,
       "positions (0, none; 1, white; 2, green; 3, red; 4, blue): the socket where Trapezoid meets Filter freq; a "
       "pin passes a quarter (white), a half (green), three quarters (red) or all (blue) of the source, and the "
       "matrix adds to the voice's own wiring"},
      {"pm0002", "MATRIX INPUT 1 TO FILTER IN", "positions", 0, 4, 2,
       "positions (0, none; 1, white; 2, green; 3, red; 4, blue): the socket where Input 1 meets Filter in; a pin "
       "passes a quarter (white), a half (green), three quarters (red) or all (blue) of the source, and the matrix "
       "adds to the voice's own wiring"},
      {"osc1_saw", "OSC 1 RAMP", "0 to 1", 0, 1, 1, "oscillator 1's ramp in the mix"},
      {"osc2_saw", "OSC 2 RAMP", "0 to 1", 0, 1, 0, "oscillator 2's ramp in the mix"},
      {"osc1_sym", "OSC 1 SINE SYMMETRY", "0 to 1", 0, 1, 0.5,
       "how much of oscillator 1's sine cycle the positive half takes: a half is the plain sine, the ends lean it "
       "toward a ramp"},
      {"osc2_sym", "OSC 2 SINE SYMMETRY", "0 to 1", 0, 1, 0.5,
       "how much of oscillator 2's sine cycle the positive half takes: a half is the plain sine, the ends lean it "
       "toward a ramp"},
      {"rev_level", "REVERB LEVEL", "0 to 1", 0, 1, 0.5, "how much of the output goes to the reverb tank"},
  });
  test::expect_exact_plain_rows(rows, kPinTestLeadIn, expected);
}

// A manual's "rev_level" gives way to the table's, which stays in the
// table's place at the end; a second run leaves one copy of every row.
TEST(PinTable, ReplacesSameNamedControlsAndRunsTwiceToOneCopy) {
  EngineDesign design = test::fixture_design("pin_bank");
  const auto table = pin_table(design);
  const std::vector<Control> first(table.begin(), table.end());
  design.controls.insert(design.controls.begin(), Control::make("the manual", "rev_level", "REVERB", 0, 10, 3,
                                                                "0 to 10", "a stated reverb level"));
  pin_controls(design.controls.edit());
  EXPECT_EQ(std::ranges::count(design.controls, "rev_level"sv, &Control::name), 1);
  pin_controls(design.controls.edit());
  const auto again = pin_table(design);
  ASSERT_EQ(again.size(), kPinTestCount);
  EXPECT_TRUE(std::ranges::equal(again, first));
  EXPECT_EQ(&again.back(), &design.controls.back());
  for (const Control& c : again) EXPECT_EQ(std::ranges::count(design.controls, c.name, &Control::name), 1) << c.name;
}

// Over the instantiated design the predicate owns exactly the table's rows
// and the shared names the voice reads.
TEST(PinTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = test::fixture_design("pin_bank");
  const auto rows = pin_table(design);
  ASSERT_EQ(rows.size(), kPinTestCount);
  std::vector<Control> table(rows.begin(), rows.end());
  std::vector<Control> list;
  for (const Control& c : design.controls) {
    if (std::ranges::find(kPinVoiceControls, c.name) == kPinVoiceControls.end()) list.push_back(c);
  }
  test::expect_owns_exactly(list, table, pin_owns_control);
  for (const std::string_view name : kPinVoiceControls) EXPECT_TRUE(pin_owns_control(name)) << name;
}

}  // namespace
}  // namespace engine
