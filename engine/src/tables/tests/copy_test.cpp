// The Copy's table as a design of that model gets it: the output level, the
// keyboard's voice, then each pad's four rows, replacing what the manual or
// an earlier run put there.

#include "engine/src/tables/copy.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/owns_control.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/table_checks.h"
#include "engine/src/tests/design_fixtures.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kCopyTestPads = 12;
constexpr std::size_t kCopyTestItems = 4;
constexpr std::size_t kCopyTestCount = 2 + kCopyTestPads * kCopyTestItems;  // 50

constexpr std::string_view kCopyTestLeadIn =
    "the engine's own: the service notes state no span for this front-panel control, so its range and starting "
    "value are modelled";

std::span<const Control> copy_table(const EngineDesign& design) {
  return test::controls_from(design, "out_level", kCopyTestCount + 1);
}

TEST(CopyTable, HoldsTheOutputAndTheVoiceThenEachPadsFourRowsAtTheEnd) {
  const EngineDesign design = test::fixture_design("copy");
  ASSERT_TRUE(test::feature_on(design, "copy"));
  const auto rows = copy_table(design);
  ASSERT_EQ(rows.size(), kCopyTestCount);
  EXPECT_EQ(&rows.back(), &design.controls.back()) << "the table's rows end the list";
  EXPECT_EQ(rows[0].name, "out_level");
  EXPECT_EQ(rows[1].name, "voice");
  EXPECT_EQ(rows[2].name, "v01_start");
  EXPECT_EQ(rows.back().name, "v12_decay");
  // Pad by pad, each pad's items in the order start, pitch, level, decay.
  ASSERT_EQ(kCopyPads.size(), kCopyTestPads);
  const auto keys = copy_item_keys();
  ASSERT_EQ(keys.size(), kCopyTestItems);
  EXPECT_EQ(std::vector<std::string_view>(keys.begin(), keys.end()),
            (std::vector<std::string_view>{"start", "pitch", "level", "decay"}));
  for (std::size_t p = 0; p < kCopyTestPads; ++p) {
    for (std::size_t i = 0; i < kCopyTestItems; ++i) {
      const Control& c = rows[2 + p * kCopyTestItems + i];
      EXPECT_EQ(c.name, std::string(kCopyPads[p].id) + "_" + std::string(keys[i]));
      EXPECT_TRUE(c.label.starts_with(std::string(kCopyPads[p].label) + " ")) << c.label;
    }
  }
}

TEST(CopyTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = test::fixture_design("copy");
  const auto rows = copy_table(design);
  ASSERT_EQ(rows.size(), kCopyTestCount);
  test::expect_well_formed_table(rows, kCopyTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "f9cda7fdbbe2d11e3e3630653485bd55fd6714da4a08f8e725edd1c55d0c8f1b");
}

std::string copy_test_note(std::string_view help) { return std::string(kCopyTestLeadIn) + "; " + std::string(help); }

// The two rows whose sources name what was looked for, and a pad row of
// each item, every field: no pages, neither manual flag.
TEST(CopyTable, TheFixedRowsAndAPadRowOfEachItem) {
  const EngineDesign design = test::fixture_design("copy");
  const std::vector<Control> expected{
      {.name = "out_level", .label = "OUTPUT LEVEL", .min = 0, .max = 1, .default_value = 0.8, .unit = "0 to 1",
       .pages = {}, .source = "no output level found in the manual model",
       .note = copy_test_note("the master output level of the summed voices, the drawing prints it in decibels, "
                              "the engine takes a share of full")},
      {.name = "voice", .label = "VOICE", .min = 1, .max = 12, .default_value = 1, .unit = "voices",
       .pages = {}, .source = "no voice number found in the manual model",
       .note = copy_test_note("the voice the keyboard plays: a key that is no pad's note plays this voice, "
                              "transposed from the voice's own note (its root key) by the distance between the "
                              "keys, as a sampler's keyboard does; the drawing's voice selector, 01 to 12; it "
                              "starts on the first pad, the bass")},
      {.name = "v01_start", .label = "BASS START", .min = 0, .max = 9999, .default_value = 0, .unit = "units",
       .pages = {}, .source = "no bass start found in the manual model",
       .note = copy_test_note("where the read-out begins in the stored sample: nought is its first frame, 9999 "
                              "half way through it (the drawing prints a start of 0000 to 9999)")},
      {.name = "v09_decay", .label = "OPEN HAT DECAY", .min = 0, .max = 1, .default_value = 1, .unit = "0 to 1",
       .pages = {}, .source = "no open hat decay found in the manual model",
       .note = copy_test_note("one plays the sample's own tail, less fades it out sooner, down to a short chop: "
                              "the engine's own law")},
      {.name = "v10_pitch", .label = "CONGA LO PITCH", .min = -12, .max = 12, .default_value = 0,
       .unit = "semitones", .pages = {}, .source = "no conga lo pitch found in the manual model",
       .note = copy_test_note("the read-out rate against the sample's own, up to an octave either way, the span "
                              "the drawing prints; the output filter follows it")},
      {.name = "v12_level", .label = "MARACAS LEVEL", .min = 0, .max = 1, .default_value = 0.8, .unit = "0 to 1",
       .pages = {}, .source = "no maracas level found in the manual model",
       .note = copy_test_note("the voice's share of full at the mix")},
  };
  for (const Control& row : expected) {
    const Control* c = find_control(design.controls, row.name);
    ASSERT_NE(c, nullptr) << row.name;
    EXPECT_EQ(*c, row) << row.name;
  }
}

// An earlier control of one of the table's names gives way; a second run
// leaves one copy of every row, the same rows.
TEST(CopyTable, ReplacesSameNamedControlsAndRunsTwiceToOneCopy) {
  EngineDesign design = test::fixture_design("copy");
  const auto table = copy_table(design);
  const std::vector<Control> first(table.begin(), table.end());
  design.controls.insert(design.controls.begin(),
                         Control::make("the manual", "voice", "VOICE", 0, 99, 5, "voices", "a stated voice"));
  copy_controls(design.controls.edit());
  for (const Control& c : first) {
    EXPECT_EQ(std::ranges::count(design.controls, c.name, &Control::name), 1) << c.name;
  }
  EXPECT_TRUE(std::ranges::equal(copy_table(design), first));
}

TEST(CopyTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = test::fixture_design("copy");
  const auto rows = copy_table(design);
  ASSERT_EQ(rows.size(), kCopyTestCount);
  test::expect_owns_exactly(design.controls, rows, copy_owns_control);
}

}  // namespace
}  // namespace engine
