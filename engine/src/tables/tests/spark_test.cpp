#include "engine/src/tables/spark.h"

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

namespace engine {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kSparkTestCount = 10;

constexpr std::string_view kSparkTestLeadIn =
    "the engine's own: the design's own panel prints the span, and the service notes state no span for the front "
    "panel, so the starting value is the data sheet's printed default";

constexpr std::string_view kSparkTestSourceTail =
    " knob found in the manual model: the service notes state each voice's own pitch, fall and level, and no span "
    "for any of the machine's knobs";

std::span<const Control> spark_table(const EngineDesign& design) {
  return test::controls_from(design, "voice_bass", kSparkTestCount + 1);
}

TEST(SparkTable, TenRowsFromTheBassLevelToTheAccent) {
  const EngineDesign design = test::fixture_design("spark");
  const auto rows = spark_table(design);
  ASSERT_EQ(rows.size(), kSparkTestCount);
  EXPECT_EQ(rows.front().name, "voice_bass");
  EXPECT_EQ(rows.back().name, "accent");
  EXPECT_EQ(&rows.back(), &design.controls.back()) << "the table's rows end the list";
  const auto names = spark_row_names();
  ASSERT_EQ(names.size(), kSparkTestCount);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(rows[i].name, names[i]) << i;
}

TEST(SparkTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = test::fixture_design("spark");
  const auto rows = spark_table(design);
  ASSERT_EQ(rows.size(), kSparkTestCount);
  test::expect_well_formed_table(rows, kSparkTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "74f51c9e88582a73dda441585d4ad126dbfe6faa79af1193e8db3e276d376970");
}

// Every row but its source follows the plain row rule: the source names the
// label as a knob and says what the service notes do state.
TEST(SparkTable, EveryRowCitesItsKnobAndNoPage) {
  const EngineDesign design = test::fixture_design("spark");
  for (const Control& c : spark_table(design)) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(c.source, "no " + c.label + std::string(kSparkTestSourceTail));
    EXPECT_TRUE(c.pages.empty());
    EXPECT_FALSE(c.range_from_manual);
    EXPECT_FALSE(c.default_from_manual);
  }
}

// The selector names the machine's programs from 1, in the machine's order.
TEST(SparkTable, PatternPositionsNameTheTwentyOnePrograms) {
  const EngineDesign design = test::fixture_design("spark");
  const Control* pattern = find_control(design.controls, "pattern");
  ASSERT_NE(pattern, nullptr);
  const std::string positions =
      "positions (1, WALTZ; 2, SHUFFLE; 3, SLOW ROCK; 4, SWING; 5, FOX TROT; 6, TANGO; 7, BOOGIE; 8, ENKA; 9, BOSSA "
      "NOVA; 10, SAMBA; 11, MAMBO; 12, CHA CHA; 13, BEGUINE; 14, RHUMBA; 15, ROCK-1; 16, ROCK-2; 17, ROCK-3; 18, "
      "ROCK-4; 19, DISCO-1; 20, DISCO-2; 21, FILL IN): ";
  EXPECT_TRUE(pattern->note.starts_with(std::string(kSparkTestLeadIn) + "; " + positions)) << pattern->note;
  EXPECT_NE(pattern->note.find("the rhythm the engine plays for each is the engine's own"), std::string::npos);
}

// A manual's "tempo" gives way to the Spark's dial; a second run leaves one
// copy of every row.
TEST(SparkTable, ReplacesSameNamedControlsAndRunsTwiceToOneCopy) {
  EngineDesign design = test::fixture_design("spark");
  const auto table = spark_table(design);
  const std::vector<Control> first(table.begin(), table.end());
  design.controls.insert(design.controls.begin(),
                         Control::make("the manual", "tempo", "TEMPO", 60, 180, 100, "BPM", "a stated tempo"));
  spark_controls(design.controls.edit());
  EXPECT_EQ(std::ranges::count(design.controls, "tempo"sv, &Control::name), 1);
  const auto again = spark_table(design);
  ASSERT_EQ(again.size(), kSparkTestCount);
  EXPECT_TRUE(std::ranges::equal(again, first));
}

// The predicate's vocabulary is the table's: over the instantiated design it
// owns a control exactly when the table made it.
TEST(SparkTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = test::fixture_design("spark");
  const auto rows = spark_table(design);
  ASSERT_EQ(rows.size(), kSparkTestCount);
  test::expect_owns_exactly(design.controls, rows, spark_owns_control);
  for (const std::string_view near : {"voice_kick"sv, "voice_"sv, "volume"sv, "out_level"sv, "Tempo"sv}) {
    EXPECT_FALSE(spark_owns_control(near)) << near;
  }
}

}  // namespace
}  // namespace engine
