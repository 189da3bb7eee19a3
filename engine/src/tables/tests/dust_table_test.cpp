#include <cstddef>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/design_detection.h"
#include "engine/src/design/owns_control.h"
#include "engine/src/tables/dust.h"
#include "engine/src/tables/tests/drum_kits.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

constexpr std::size_t kDustTablePanel = 8;
constexpr std::size_t kDustTableCount = 112;

constexpr std::string_view kDustTablePanelLeadIn =
    "the engine's own: the design's own surface states the span, and the service notes state none for the "
    "front panel, so the starting value is the data sheet's printed default";
constexpr std::string_view kDustTableSourceLeadIn =
    "the engine's own: the service notes describe the sound memory and the channel it plays through in a "
    "sentence and state no span for any one source's own numbers, so their ranges and starting values are "
    "modelled";

EngineDesign dust_table_design() {
  EngineDesign design = test::fixture_design("dust");
  EXPECT_TRUE(is_dust_design(design));
  return design;
}

TEST(DustTable, EightPanelRowsThenFourRowsForEachSourceCloseTheList) {
  const EngineDesign design = dust_table_design();
  const auto rows = test::drum_kit_table(design, "voice_start", kDustTableCount);
  ASSERT_EQ(rows.size(), kDustTableCount);
  for (std::size_t i = 0; i < kDustTablePanel; ++i) EXPECT_EQ(rows[i].name, kDustPanelNames[i]) << i;
  EXPECT_EQ(rows[kDustTablePanel - 1].name, "program");
  const std::vector<Control> sources = dust_source_rows();
  ASSERT_EQ(sources.size(), kDustTableCount - kDustTablePanel);
  for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(rows[kDustTablePanel + i], sources[i]) << i;
  EXPECT_EQ(rows[kDustTablePanel].name, "kick_start");
  EXPECT_EQ(rows.back().name, "glass_decay");
}

// The panel rows open with the kit's own lead-in, the source rows with the
// sound memory's.
TEST(DustTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = dust_table_design();
  const auto rows = test::drum_kit_table(design, "voice_start", kDustTableCount);
  ASSERT_EQ(rows.size(), kDustTableCount);
  std::vector<std::string_view> source_names;
  for (const Control& c : rows.subspan(kDustTablePanel)) source_names.push_back(c.name);
  test::expect_well_formed_table(rows, kDustTablePanelLeadIn, source_names);
  test::expect_well_formed_table(rows.subspan(kDustTablePanel), kDustTableSourceLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "065d7fd3c0e3ca7cf15017e1a5c34e368c0fd49e3daa18aef2944e184a73a022");
}

// The panel's knobs edit the scanned source, so the panel's scan and the
// sources' rows stand side by side; the help with the scan's positions and
// the printed default is the table's own wording.
TEST(DustTable, TheScanAndTheOutputLevelHoldTheirFiguresExactly) {
  const EngineDesign design = dust_table_design();
  const std::vector<ControlRow> rows{
      {"scan", "SCAN", "positions", 1, 26, 15,
       "the source the panel is editing: the machine's own scan, which walks the twenty-six sources of its bank "
       "\u2014 the source buttons are the scan's own positions \u2014 and the data sheet prints its default at 1; "
       "the machine's own patch has the second snare selected, as its display reads 15 and its card names SNARE "
       "2, and that is the source the panel's four knobs edit until the scan is moved"},
      {"out_level", "LEVEL", "dB", -60, 6, 0,
       "the output level of the machine: the drawing prints it in decibels, from -inf to +6 dB, and the engine "
       "takes it as a share of full, where 0 dB is the level the mix amp sums the channels at"},
  };
  test::expect_exact_plain_rows(test::drum_kit_table(design, "voice_start", kDustTableCount), kDustTablePanelLeadIn,
                                rows);
}

TEST(DustTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = dust_table_design();
  const auto rows = test::drum_kit_table(design, "voice_start", kDustTableCount);
  test::expect_owns_exactly(design.controls, rows, dust_owns_control);
  for (const std::string_view near : {"volume", "voice_pitch", "scan_", "Program", "snare_scan"}) {
    EXPECT_FALSE(dust_owns_control(near)) << near;
  }
}

TEST(DustTable, ASecondRunLeavesEachNameOnce) {
  EngineDesign design = dust_table_design();
  test::expect_drum_kit_rerun_keeps_one(design, "voice_start", kDustTableCount, dust_controls);
}

}  // namespace
}  // namespace engine
