#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/design_detection.h"
#include "engine/src/design/owns_control.h"
#include "engine/src/tables/grid.h"
#include "engine/src/tables/kit_rows.h"
#include "engine/src/tables/tests/drum_kits.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

constexpr std::size_t kGridTableMachine = 9;
constexpr std::size_t kGridTableCount = 54;

constexpr std::string_view kGridTableLeadIn =
    "the engine's own: the design's own surface states the span, and the service notes state none for the "
    "front panel, so the starting value is the data sheet's printed default";

EngineDesign grid_table_design() {
  EngineDesign design = test::fixture_design("grid");
  EXPECT_TRUE(is_grid_design(design));
  return design;
}

TEST(GridTable, NineMachineRowsThenThreeRowsForEachVoiceCloseTheList) {
  const EngineDesign design = grid_table_design();
  const auto rows = test::drum_kit_table(design, "tune", kGridTableCount);
  ASSERT_EQ(rows.size(), kGridTableCount);
  for (std::size_t i = 0; i < kGridTableMachine; ++i) EXPECT_EQ(rows[i].name, kGridMachineNames[i]) << i;
  EXPECT_EQ(rows[kGridTableMachine - 1].name, "pattern");
  const std::vector<Control> voices = grid_voice_rows();
  ASSERT_EQ(voices.size(), kGridTableCount - kGridTableMachine);
  for (std::size_t i = 0; i < voices.size(); ++i) EXPECT_EQ(rows[kGridTableMachine + i], voices[i]) << i;
  EXPECT_EQ(rows[kGridTableMachine].name, "kick_level");
  EXPECT_EQ(rows.back().name, "cabasa_decay");
}

// The machine's rows open with the kit's lead-in, the voice rows with the
// circuit sentence's.
TEST(GridTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = grid_table_design();
  const auto rows = test::drum_kit_table(design, "tune", kGridTableCount);
  ASSERT_EQ(rows.size(), kGridTableCount);
  std::vector<std::string_view> voice_names;
  for (const Control& c : rows.subspan(kGridTableMachine)) voice_names.push_back(c.name);
  test::expect_well_formed_table(rows, kGridTableLeadIn, voice_names);
  test::expect_well_formed_table(rows.subspan(kGridTableMachine), kKitCircuitSentenceLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "81eb3e1e57d5ed07765979f989fc687802ae0c492c9dbea0ee398551f97b781b");
}

// The master tune's help carries the drawing's plus-minus sign as written.
TEST(GridTable, TheMasterTuneHoldsItsFiguresExactly) {
  const EngineDesign design = grid_table_design();
  const std::vector<ControlRow> rows{
      {"tune", "TUNE", "cents", -100, 100, 0,
       "the machine's master tuning, in cents over the range the drawing prints (\u00b1100 ct): every voice's "
       "pitch moves with it, and the data sheet prints its default at 0 ct; at its own start it changes nothing"},
  };
  test::expect_exact_plain_rows(design.controls, kGridTableLeadIn, rows);
}

TEST(GridTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = grid_table_design();
  const auto rows = test::drum_kit_table(design, "tune", kGridTableCount);
  test::expect_owns_exactly(design.controls, rows, grid_owns_control);
  for (const std::string_view near : {"volume", "voice_tune", "filter_", "Mix", "kick_tune"}) {
    EXPECT_FALSE(grid_owns_control(near)) << near;
  }
}

TEST(GridTable, ASecondRunLeavesEachNameOnce) {
  EngineDesign design = grid_table_design();
  test::expect_drum_kit_rerun_keeps_one(design, "tune", kGridTableCount, grid_controls);
}

}  // namespace
}  // namespace engine
