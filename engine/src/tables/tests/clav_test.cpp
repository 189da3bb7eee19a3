// The Clav's table as a design of that model gets it: the panel and
// sequencer rows, then each partial's level and phase, replacing what the
// manual or an earlier run put there. The edge cases of both this table and
// the Copy's are one table here.

#include "engine/src/tables/clav.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/controls/manual_controls.h"
#include "engine/src/design/owns_control.h"
#include "engine/src/tables/copy.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"
#include "engine/src/tests/design_fixtures.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kClavTestStaticRows = 26;
constexpr std::size_t kClavTestCount = kClavTestStaticRows + 2 * 24;  // 74

constexpr std::string_view kClavTestLeadIn =
    "the engine's own: the bench holds no manual for this instrument, so every range and starting value is "
    "modelled";

// The table's rows, from its first row on; one more than the table holds is
// asked for, so a longer list shows.
std::span<const Control> clav_table(const EngineDesign& design) {
  return test::controls_from(design, "partial_sel", kClavTestCount + 1);
}

TEST(ClavTable, HoldsThePanelRowsThenEachPartialsLevelAndPhaseAtTheEnd) {
  const EngineDesign design = test::fixture_design("clav");
  ASSERT_TRUE(test::feature_on(design, "clav"));
  const auto rows = clav_table(design);
  ASSERT_EQ(rows.size(), kClavTestCount);
  EXPECT_EQ(&rows.back(), &design.controls.back()) << "the table's rows end the list";

  const auto names = clav_row_names();
  ASSERT_EQ(names.size(), kClavTestStaticRows);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(rows[i].name, names[i]) << i;
  EXPECT_EQ(rows[kClavTestStaticRows - 1].name, "release");
  // Partial by partial, level before phase.
  for (std::size_t n = 1; n <= 24; ++n) {
    const std::size_t at = kClavTestStaticRows + 2 * (n - 1);
    EXPECT_EQ(rows[at].name, "partial_" + std::to_string(n)) << at;
    EXPECT_EQ(rows[at + 1].name, "phase_" + std::to_string(n)) << at + 1;
  }
  EXPECT_EQ(rows.back().name, "phase_24");
}

TEST(ClavTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = test::fixture_design("clav");
  const auto rows = clav_table(design);
  ASSERT_EQ(rows.size(), kClavTestCount);
  test::expect_well_formed_table(rows, kClavTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "1b66ddd2cef0d6713d7153b33464083307af2ead88f35f770ad4c3f6c8ff5c23");
}

// The rows the edge cases name, every field: the source names the label, no
// pages, neither manual flag.
TEST(ClavTable, TheRowsTheEdgeCasesName) {
  const EngineDesign design = test::fixture_design("clav");
  constexpr ControlRow kClavTestEdgeRows[] = {
      {"partial_sel", "PARTIAL SELECT", "positions", 0, 23, 6,
       "which of the twenty-four partials the level, phase and data controls edit: positions 0 to 23 for partials "
       "1 to 24 (the drawing starts on partial 7)"},
      {"decay", "ENVELOPE DECAY", "s", 0.001, 20, 0.9,
       "the time the envelope takes to fall from full to a tenth on its way to the sustain (the drawing's window "
       "reads 0.9 s)"},
      {"partial_7", "PARTIAL 7 LEVEL", "%", 0, 100, 62,
       "the level of the sine at 7 times the note's pitch, in percent: 100 is the loudest a partial goes"},
      {"phase_24", "PARTIAL 24 PHASE", "deg", 0, 360, 90,
       "the phase of the sine at 24 times the note's pitch, in degrees of its own cycle, from the start of the "
       "note"},
  };
  test::expect_exact_plain_rows(design.controls, kClavTestLeadIn, kClavTestEdgeRows);
}

// The partial rows come from the level and phase lists: every partial's
// name, label and note carry its own number.
TEST(ClavTable, EachPartialsRowsNameItsOwnNumber) {
  const EngineDesign design = test::fixture_design("clav");
  const auto rows = clav_table(design);
  ASSERT_EQ(rows.size(), kClavTestCount);
  for (std::size_t i = kClavTestStaticRows; i < rows.size(); ++i) {
    const Control& c = rows[i];
    const std::string n = std::to_string((i - kClavTestStaticRows) / 2 + 1);
    const bool level = (i - kClavTestStaticRows) % 2 == 0;
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(c.label, "PARTIAL " + n + (level ? " LEVEL" : " PHASE"));
    EXPECT_EQ(c.source, "no " + c.label + " found in the manual model");
    EXPECT_NE(c.note.find("; the " + std::string(level ? "level" : "phase") + " of the sine at " + n + " times"),
              std::string::npos)
        << c.note;
    EXPECT_EQ(c.max, level ? 100.0 : 360.0);
  }
}

TEST(ClavTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = test::fixture_design("clav");
  const auto rows = clav_table(design);
  ASSERT_EQ(rows.size(), kClavTestCount);
  test::expect_owns_exactly(design.controls, rows, clav_owns_control);
}

// ---- the edge cases of both tables ------------------------------------------

std::size_t clav_test_count(std::span<const Control> controls, std::string_view name) {
  return static_cast<std::size_t>(std::ranges::count(controls, name, &Control::name));
}

struct ClavCopyEdge {
  std::string_view what;
  std::string_view model;
  std::function<void(EngineDesign&)> check;
};

TEST(ClavAndCopyTables, EdgeCases) {
  const ClavCopyEdge kEdges[] = {
      {"the manual's decay gives way to the Clav's, in its place among the Clav's rows", "clav",
       [](EngineDesign& design) {
         const ManualControls stated = manual_controls(test::read_fixture_manual("clav"));
         ASSERT_NE(find_control(stated.controls, "decay"), nullptr) << "the manual's own decay to replace";
         EXPECT_EQ(clav_test_count(design.controls, "decay"), 1u);
         const auto rows = clav_table(design);
         ASSERT_EQ(rows.size(), kClavTestCount);
         const auto decay = std::ranges::find(rows, "decay"sv, &Control::name);
         ASSERT_NE(decay, rows.end());
         EXPECT_EQ(decay - rows.begin(), 23);
         EXPECT_EQ(decay->min, 0.001);
         EXPECT_EQ(decay->max, 20.0);
         EXPECT_EQ(decay->default_value, 0.9);
         EXPECT_TRUE(decay->note.starts_with(kClavTestLeadIn));
       }},
      {"a second run leaves each of the 74 names once, in the same rows", "clav",
       [](EngineDesign& design) {
         const auto table = clav_table(design);
         const std::vector<Control> first(table.begin(), table.end());
         clav_controls(design.controls.edit());
         for (const Control& c : first) EXPECT_EQ(clav_test_count(design.controls, c.name), 1u) << c.name;
         EXPECT_TRUE(std::ranges::equal(clav_table(design), first));
       }},
      {"partial 7 starts at 62, the 24th phase at 90, the selector on partial 7", "clav",
       [](EngineDesign& design) {
         EXPECT_EQ(control_value(design.controls, "partial_7", ControlValues{}), 62.0);
         EXPECT_EQ(control_value(design.controls, "phase_24", ControlValues{}), 90.0);
         EXPECT_EQ(control_value(design.controls, "partial_sel", ControlValues{}), 6.0);
       }},
      {"the ninth pad's decay is the open hat's", "copy",
       [](EngineDesign& design) {
         const Control* c = find_control(design.controls, "v09_decay");
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->label, "OPEN HAT DECAY");
         EXPECT_EQ(c->source, "no open hat decay found in the manual model");
       }},
  };
  for (const ClavCopyEdge& edge : kEdges) {
    SCOPED_TRACE(std::string(edge.what));
    EngineDesign design = test::fixture_design(edge.model);
    edge.check(design);
  }
}

}  // namespace
}  // namespace engine
