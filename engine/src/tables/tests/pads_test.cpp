#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/design_detection.h"
#include "engine/src/design/owns_control.h"
#include "engine/src/tables/pads.h"
#include "engine/src/tables/tests/drum_kits.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

constexpr std::size_t kPadsTestCount = 29;

constexpr std::string_view kPadsTestLeadIn =
    "the engine's own: the design's own surface states the span, and the service notes state none for the "
    "front panel, so the starting value is the engine's own figure";

EngineDesign pads_test_design() {
  EngineDesign design = test::fixture_design("pads");
  EXPECT_TRUE(is_pads_design(design));
  return design;
}

TEST(PadsTable, TwentyNineRowsInTableOrderCloseTheList) {
  const EngineDesign design = pads_test_design();
  const auto rows = test::drum_kit_table(design, "kick_level", kPadsTestCount);
  ASSERT_EQ(rows.size(), kPadsTestCount);
  for (std::size_t i = 0; i < kPadsTestCount; ++i) EXPECT_EQ(rows[i].name, kPadsRowNames[i]) << i;
  EXPECT_EQ(rows[10].name, "synth_bass_tone");
  EXPECT_EQ(rows[24].name, "source");
  EXPECT_EQ(rows.back().name, "pattern");
}

TEST(PadsTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = pads_test_design();
  const auto rows = test::drum_kit_table(design, "kick_level", kPadsTestCount);
  ASSERT_EQ(rows.size(), kPadsTestCount);
  test::expect_well_formed_table(rows, kPadsTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "16485c775e0749ac393b2d9e12e74557beadd34811185f5e80b7d52c8e2cad4d");
}

// The swing starts at the foot of its span, straight; the source switch's
// help carries the drawing's dash as written; the master tone's printed
// default is the machine's data sheet's.
TEST(PadsTable, TheSwingTheSourceAndTheMasterToneHoldTheirFiguresExactly) {
  const EngineDesign design = pads_test_design();
  const std::vector<ControlRow> rows{
      {"swing", "SWING", "0 to 1", 0.5, 0.75, 0.5,
       "the clock's swing: the off-beat steps of the machine's sequencer fall late in their pair, from 50% "
       "(straight) to 75%; the engine's own figure"},
      {"source", "SOURCE", "positions", 1, 3, 2,
       "the machine's trigger source, in three positions: 1 the pads, 2 both, 3 the synth alone \u2014 the switch "
       "that mutes the pads and leaves the synth alone; the engine's own figure"},
      {"synth_tone", "TONE", "0 to 1", 0, 1, 0.5,
       "the drum synth's master tone: it moves every voice's own tone with it, from dark to bright; the data "
       "sheet prints its default at Mid"},
  };
  test::expect_exact_plain_rows(design.controls, kPadsTestLeadIn, rows);
}

TEST(PadsTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = pads_test_design();
  const auto rows = test::drum_kit_table(design, "kick_level", kPadsTestCount);
  test::expect_owns_exactly(design.controls, rows, pads_owns_control);
}

TEST(PadsTable, ASecondRunLeavesEachNameOnce) {
  EngineDesign design = pads_test_design();
  test::expect_drum_kit_rerun_keeps_one(design, "kick_level", kPadsTestCount, pads_controls);
}

}  // namespace
}  // namespace engine
