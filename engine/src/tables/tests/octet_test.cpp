// The Octet's table as a design of that model gets it: both patches, then
// the whole instrument's rows, replacing what the manual or an earlier run
// put there, and read back by the engine through control_value's clamp.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/controls/control.h"
#include "engine/src/design/owns_control.h"
#include "engine/src/controls/manual_controls.h"
#include "engine/src/engine.h"
#include "engine/src/tables/octet.h"
#include "engine/src/tables/tests/table_checks.h"
#include "engine/src/tests/design_fixtures.h"

namespace engine {
namespace {

constexpr std::string_view kOctetTestLeadIn =
    "the engine's own: the service notes list the span of this front-panel control among their "
    "unknowns, so its range and starting value are modelled";
constexpr std::string_view kOctetTestTimeText =
    "; the time the stage takes (1 ms to 10 s, the span the panel prints)";
constexpr std::size_t kOctetTestPartRows = 59;
constexpr std::size_t kOctetTestGlobalRows = 19;
constexpr std::size_t kOctetTestCount = 2 * kOctetTestPartRows + kOctetTestGlobalRows;  // 137

// The Octet's rows of an instantiated design: from its first row to the end.
std::span<const Control> octet_test_rows(const EngineDesign& design) {
  return test::controls_from(design, "upper.lfo_rate", kOctetTestCount + 1);
}

// The fixture with a stated master-tune range the manual's own "tuning"
// row is read from (-50 to 50 cents), ahead of the Octet's.
test::DesignFixture octet_test_fixture_with_tuning() {
  test::DesignFixture fixture = test::read_design_fixture("octet");
  ModelValue tuning;
  tuning.name = "tuning range";
  tuning.value = "50";
  tuning.unit = "cents";
  tuning.pages = {30};
  tuning.status = "stated";
  fixture.manual.values.push_back(std::move(tuning));
  return fixture;
}

TEST(OctetTable, BothPatchesThenTheInstrumentCloseTheList) {
  const EngineDesign design = test::fixture_design("octet");
  ASSERT_TRUE(test::feature_on(design, "octet"));
  const std::span<const Control> rows = octet_test_rows(design);
  ASSERT_EQ(rows.size(), kOctetTestCount);
  EXPECT_EQ(rows.data() + rows.size(), design.controls.data() + design.controls.size());
  struct At {
    std::size_t index;
    std::string_view name;
  };
  constexpr At kOctetTestOrder[] = {
      {0, "upper.lfo_rate"},   {58, "upper.env2_key"}, {59, "lower.lfo_rate"},
      {117, "lower.env2_key"}, {118, "key_mode"},      {136, "volume"},
  };
  for (const At& at : kOctetTestOrder) EXPECT_EQ(rows[at.index].name, at.name) << at.index;
  // The two patches hold the same rows in the same order.
  for (std::size_t i = 0; i < kOctetTestPartRows; ++i) {
    EXPECT_EQ(rows[i].name.substr(6), rows[kOctetTestPartRows + i].name.substr(6)) << i;
    EXPECT_EQ(rows[i].label.substr(6), rows[kOctetTestPartRows + i].label.substr(6)) << i;
  }
}

TEST(OctetTable, WellFormedAndPinned) {
  const EngineDesign design = test::fixture_design("octet");
  const std::span<const Control> rows = octet_test_rows(design);
  ASSERT_EQ(rows.size(), kOctetTestCount);
  test::expect_well_formed_table(rows, kOctetTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "31d277905984b8e018e9167d5ac69bcabe4d117f629209cd5d6622983b6f5c66");
}

// Every "positions (0, A; 1, B): ..." list names each position from 0 to
// the row's max, in order, once.
TEST(OctetTable, PositionListsNameEveryPosition) {
  const EngineDesign design = test::fixture_design("octet");
  for (const Control& c : octet_test_rows(design)) {
    const std::size_t open = c.note.find("positions (");
    if (open == std::string::npos) continue;
    const std::string where(c.name);
    EXPECT_EQ(c.unit, "positions") << where;
    const std::size_t first = open + std::string_view("positions (").size();
    const std::size_t close = c.note.find("):", first);
    ASSERT_NE(close, std::string::npos) << where;
    const std::string_view list = std::string_view(c.note).substr(first, close - first);
    std::size_t count = 0;
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t end = std::min(list.find("; ", at), list.size());
      EXPECT_TRUE(list.substr(at, end - at).starts_with(std::to_string(count) + ", ")) << where << ": " << list;
      ++count;
      at = end + 2;
    }
    EXPECT_EQ(c.min, 0.0) << where;
    EXPECT_EQ(static_cast<double>(count), c.max + 1.0) << where;
  }
}

struct OctetTestRow {
  std::string_view name;
  std::string_view label;
  std::string_view unit;
  double min;
  double max;
  double default_value;
  std::string_view note;  // after the lead-in and "; "
};

// The rows the table's edge cases name, on a design whose manual states a
// tuning range of its own: the Octet's "tuning" is the one that stays.
TEST(OctetTable, EdgeRows) {
  const EngineDesign design = test::instantiate_fixture(octet_test_fixture_with_tuning());
  constexpr OctetTestRow kOctetTestEdgeRows[] = {
      {"upper.env1_a", "UPPER ENVELOPE 1 ATTACK", "s", 0.001, 10, 0.01,
       "a control of the upper patch: envelope 1's attack: the time to full; the time the stage takes "
       "(1 ms to 10 s, the span the panel prints)"},
      {"upper.env1_s", "UPPER ENVELOPE 1 SUSTAIN", "0 to 1", 0, 1, 0.6,
       "a control of the upper patch: the level envelope 1 settles at while the key is held"},
      {"upper.lfo_delay", "UPPER LFO DELAY", "s", 0, 2, 0,
       "a control of the upper patch: the time the LFO takes to fade in after a key while its trigger is on "
       "Key"},
      {"upper.v2_wave", "UPPER OSC 2 WAVE", "positions", 0, 3, 1,
       "a control of the upper patch: positions (0, Triangle; 1, Saw; 2, Pulse; 3, Square): the pulse takes "
       "its width from the pulse-width controls and the square is high for half the cycle"},
      {"lower.v2_wave", "LOWER OSC 2 WAVE", "positions", 0, 3, 3,
       "a control of the lower patch: positions (0, Triangle; 1, Saw; 2, Pulse; 3, Square): the pulse takes "
       "its width from the pulse-width controls and the square is high for half the cycle"},
      {"upper.vcf_cut", "UPPER LOW-PASS CUTOFF", "Hz", 20, 20000, 2500,
       "a control of the upper patch: the low-pass filter's cutoff"},
      {"lower.vcf_cut", "LOWER LOW-PASS CUTOFF", "Hz", 20, 20000, 900,
       "a control of the lower patch: the low-pass filter's cutoff"},
      {"tuning", "MASTER TUNE", "cents", -100, 100, 0, "the whole instrument's tune, a semitone either way"},
  };
  for (const OctetTestRow& row : kOctetTestEdgeRows) {
    const Control* c = find_control(design.controls, row.name);
    ASSERT_NE(c, nullptr) << row.name;
    Control expected;
    expected.name = c->name;
    expected.label = std::string(row.label);
    expected.unit = std::string(row.unit);
    expected.min = row.min;
    expected.max = row.max;
    expected.default_value = row.default_value;
    expected.source = "no " + std::string(row.label) + " found in the manual model";
    expected.note = std::string(kOctetTestLeadIn) + "; " + std::string(row.note);
    EXPECT_EQ(*c, expected) << row.name;  // pages empty, both flags false
  }
  // The time text belongs to the six envelope times of each patch alone.
  const auto timed = std::ranges::count_if(design.controls, [](const Control& c) {
    return c.note.ends_with(kOctetTestTimeText);
  });
  EXPECT_EQ(timed, 12);
}

TEST(OctetTable, PolarityMinusIsTheMinusSign) {
  const EngineDesign design = test::fixture_design("octet");
  for (const std::string_view part : {"upper.", "lower."}) {
    for (const std::string_view row : {"mod_pol", "vcf_pol", "env1_pol", "env2_pol"}) {
      const std::string name = std::string(part) + std::string(row);
      const Control* c = find_control(design.controls, name);
      ASSERT_NE(c, nullptr) << name;
      EXPECT_NE(c->note.find("positions (0, +; 1, \u2212):"), std::string::npos) << name << ": " << c->note;
      EXPECT_EQ(c->note.find("1, -"), std::string::npos) << name;
    }
  }
}

TEST(OctetTable, ReplacesTheManualsTuningAndItsOwnRows) {
  test::DesignFixture fixture = octet_test_fixture_with_tuning();
  // The manual's own row exists to be replaced: -50 to 50 from the stated range.
  const ManualControls stated = manual_controls(fixture.manual);
  const Control* manual_tuning = find_control(stated.controls, "tuning");
  ASSERT_NE(manual_tuning, nullptr);
  ASSERT_EQ(manual_tuning->min, -50.0);
  ASSERT_EQ(manual_tuning->max, 50.0);

  EngineDesign design = test::instantiate_fixture(std::move(fixture));
  const auto tuning_count = [](std::span<const Control> controls) {
    return std::ranges::count(controls, std::string_view("tuning"), &Control::name);
  };
  EXPECT_EQ(tuning_count(design.controls), 1);
  const std::span<const Control> rows = octet_test_rows(design);
  ASSERT_EQ(rows.size(), kOctetTestCount);
  const auto tuning = std::ranges::find(rows, std::string_view("tuning"), &Control::name);
  ASSERT_NE(tuning, rows.end());
  EXPECT_GE(tuning - rows.begin(), static_cast<std::ptrdiff_t>(2 * kOctetTestPartRows));
  EXPECT_TRUE(tuning->pages.empty());
  EXPECT_FALSE(tuning->range_from_manual);
  EXPECT_TRUE(tuning->note.starts_with(kOctetTestLeadIn));

  // A second run leaves each name once, at the end, and nothing else moved.
  const std::vector<Control> once = design.controls;
  octet_controls(design.controls.edit());
  EXPECT_EQ(design.controls, once);
  std::vector<std::string_view> names;
  for (const Control& c : design.controls) names.push_back(c.name);
  std::ranges::sort(names);
  EXPECT_EQ(std::ranges::adjacent_find(names), names.end());
}

// The Split and the Quint come before the Octet: with either feature on as
// well, the Octet's table is not built. The other feature is turned on by a
// netlist component carrying its stage word, as a drawn stage would.
TEST(OctetTable, GivesWayToTheSplitAndTheQuint) {
  struct Case {
    std::string_view component;
    std::string_view feature;
  };
  constexpr Case kOctetTestRivals[] = {{"SPLITVOICE", "split"}, {"QUINT", "quint"}};
  for (const Case& rival : kOctetTestRivals) {
    test::DesignFixture fixture = test::read_design_fixture("octet");
    IrComponent component;
    component.id = std::string(rival.component);
    component.name = std::string(rival.component);
    component.kind = "primitive";
    component.label = std::string(rival.component);
    component.stereotypes = {"Block"};
    fixture.ir.components.push_back(std::move(component));
    const EngineDesign design = test::instantiate_fixture(std::move(fixture));
    ASSERT_TRUE(test::feature_on(design, "octet")) << rival.feature;
    ASSERT_TRUE(test::feature_on(design, rival.feature));
    for (const Control& c : design.controls) {
      EXPECT_FALSE(c.note.starts_with(kOctetTestLeadIn)) << rival.feature << ": " << c.name;
    }
    // Names the Octet alone makes: the Split has upper and lower rows too.
    EXPECT_EQ(find_control(design.controls, "upper.v1_pwsrc"), nullptr) << rival.feature;
    EXPECT_EQ(find_control(design.controls, "upper.hpf_slope"), nullptr) << rival.feature;
  }
}

// The note writer's view of the Octet must own every row the table gives,
// or it would call the model's own controls foreign.
TEST(OctetTable, TheOctetClassOwnsEveryRow) {
  const EngineDesign design = test::fixture_design("octet");
  for (const Control& c : octet_test_rows(design)) EXPECT_TRUE(is_octet_control(c.name)) << c.name;
}

TEST(OctetTable, TheEngineReadsTheLowerCutoffThroughItsClamp) {
  const nlohmann::json documents = test::design_fixture_json("octet");
  auto built = Engine::from_documents(documents.at("netlist").dump(), documents.at("manual").dump(), std::nullopt);
  ASSERT_TRUE(built.has_value()) << built.error();
  const std::vector<Control>& controls = built->design().controls;
  EXPECT_EQ(control_value(controls, "lower.vcf_cut", ControlValues{}), 900.0);
  EXPECT_EQ(control_value(controls, "lower.vcf_cut", ControlValues{{"lower.vcf_cut", 1e9}}), 20000.0);
  EXPECT_EQ(control_value(controls, "upper.vcf_cut", ControlValues{}), 2500.0);
}

}  // namespace
}  // namespace engine
