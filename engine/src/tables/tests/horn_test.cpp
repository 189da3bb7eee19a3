// The Horn's table as a design of that model gets it: the upper part, the
// lower part, then the rows both share, replacing what the manual or an
// earlier run put there, and owned name for name by the Horn's predicate.

#include "engine/src/tables/horn.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/controls/control.h"
#include "engine/src/controls/manual_controls.h"
#include "engine/src/design/owns_control.h"
#include "engine/src/engine.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"
#include "engine/src/tests/design_fixtures.h"

namespace engine {
namespace {

constexpr std::string_view kHornTestLeadIn =
    "the engine's own: the service manual lists the span of this front-panel control among its unknowns, so "
    "its range and starting value are modelled";
constexpr std::string_view kHornTestTimeText =
    "; the time the stage takes (1 ms to 20 s, the span the drawing prints; the least is the engine's, the "
    "drawing printing 0 ms)";
constexpr std::size_t kHornTestPartRows = 31;
constexpr std::size_t kHornTestSharedRows = 11;
constexpr std::size_t kHornTestPartControls = 2 * kHornTestPartRows;                 // 62
constexpr std::size_t kHornTestCount = kHornTestPartControls + kHornTestSharedRows;  // 73

// The Horn's rows of an instantiated design: from its first row to the end.
std::span<const Control> horn_test_rows(const EngineDesign& design) {
  return test::controls_from(design, "upper.o1_octave", kHornTestCount + 1);
}

// The fixture with a master-tune range stated in its manual, from which the
// manual's own "tuning" control is read ahead of the Horn's.
test::DesignFixture horn_test_fixture_with_tuning() {
  test::DesignFixture fixture = test::read_design_fixture("horn");
  fixture.manual.values.push_back(ModelValue{.name = "tuning range", .value = "50", .unit = "cents",
                                             .applies_to = std::nullopt, .pages = {12}, .status = "stated"});
  return fixture;
}

TEST(HornTable, UpperThenLowerThenTheSharedRowsCloseTheList) {
  const EngineDesign design = test::fixture_design("horn");
  ASSERT_TRUE(test::feature_on(design, "horn"));
  const std::span<const Control> rows = horn_test_rows(design);
  ASSERT_EQ(rows.size(), kHornTestCount);
  EXPECT_EQ(rows.data() + rows.size(), design.controls.data() + design.controls.size());
  // Each part's first and last row, then the shared rows' first and last.
  EXPECT_EQ(rows[0].name, "upper.o1_octave");
  EXPECT_EQ(rows[kHornTestPartRows - 1].name, "upper.aenv_r");
  EXPECT_EQ(rows[kHornTestPartRows].name, "lower.o1_octave");
  EXPECT_EQ(rows[kHornTestPartControls - 1].name, "lower.aenv_r");
  EXPECT_EQ(rows[kHornTestPartControls].name, "key_mode");
  EXPECT_EQ(rows.back().name, "volume");
}

TEST(HornTable, WellFormedAndPinned) {
  const EngineDesign design = test::fixture_design("horn");
  const std::span<const Control> rows = horn_test_rows(design);
  ASSERT_EQ(rows.size(), kHornTestCount);
  test::expect_well_formed_table(rows, kHornTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "b7ad66ec87fcb1e18425ee4e738d326c78e80827fee5c83938b286b1a51a16ce");
}

// A part's control and the same row of the other part differ in the head of
// their name, label and source, the part named in the note, and where the
// table gives two, the default; everything else is the row's.
TEST(HornTable, ThePartsDifferOnlyByTheirHeadsAndDefaults) {
  const EngineDesign design = test::fixture_design("horn");
  const std::span<const Control> rows = horn_test_rows(design);
  ASSERT_EQ(rows.size(), kHornTestCount);
  std::size_t defaults_apart = 0;
  for (std::size_t i = 0; i < kHornTestPartRows; ++i) {
    const Control& upper = rows[i];
    const Control& lower = rows[kHornTestPartRows + i];
    const std::string where(upper.name);
    ASSERT_TRUE(upper.name.starts_with("upper.")) << where;
    ASSERT_TRUE(lower.name.starts_with("lower.")) << where;
    EXPECT_EQ(upper.name.substr(6), lower.name.substr(6)) << where;
    EXPECT_EQ("UPPER " + lower.label.substr(6), upper.label) << where;
    EXPECT_TRUE(lower.label.starts_with("LOWER ")) << where;
    EXPECT_EQ(upper.source, "no " + upper.label + " found in the manual model") << where;
    EXPECT_EQ(lower.source, "no " + lower.label + " found in the manual model") << where;
    std::string note = lower.note;
    const std::string lower_phrase = "; a control of the lower part: ";
    ASSERT_EQ(note.find(lower_phrase), kHornTestLeadIn.size()) << where;
    note.replace(kHornTestLeadIn.size(), lower_phrase.size(), "; a control of the upper part: ");
    EXPECT_EQ(note, upper.note) << where;
    EXPECT_EQ(std::tie(upper.unit, upper.min, upper.max, upper.pages, upper.range_from_manual,
                       upper.default_from_manual),
              std::tie(lower.unit, lower.min, lower.max, lower.pages, lower.range_from_manual,
                       lower.default_from_manual))
        << where;
    if (upper.default_value != lower.default_value) ++defaults_apart;
  }
  // o1_octave, o1_pulse, o2_octave, o2_detune, o2_pw, vcf_cut, vcf_res,
  // vcf_env, the envelopes' a, d, s and r both.
  EXPECT_EQ(defaults_apart, 16u);
  // The stage-time text closes the six envelope times of each part, and no
  // shared row: glide_time is in seconds too.
  const auto timed = std::ranges::count_if(rows, [](const Control& c) { return c.note.ends_with(kHornTestTimeText); });
  EXPECT_EQ(timed, 12);
}

// The edge cases on one design: the manual gives it a "tuning" of its own,
// and the table runs a second time after the binding's run.
TEST(HornTable, EdgeCases) {
  test::DesignFixture fixture = horn_test_fixture_with_tuning();
  // The manual's own control exists to be replaced: -50 to 50 from the figure.
  const ManualControls stated = manual_controls(fixture.manual);
  const Control* manual_tuning = find_control(stated.controls, "tuning");
  ASSERT_NE(manual_tuning, nullptr);
  ASSERT_TRUE(manual_tuning->range_from_manual);

  EngineDesign design = test::instantiate_fixture(std::move(fixture));
  ASSERT_TRUE(test::feature_on(design, "horn"));
  const std::vector<Control> once = design.controls;
  horn_controls(design.controls.edit());
  // A second run takes its 73 out and puts the same 73 back, at the end.
  EXPECT_EQ(design.controls, once);
  const std::span<const Control> rows = horn_test_rows(design);
  ASSERT_EQ(rows.size(), kHornTestCount);
  EXPECT_EQ(rows.data() + rows.size(), design.controls.data() + design.controls.size());

  struct Case {
    std::string_view what;
    ControlRow row;  // its help is the note after the lead-in and "; "
    std::size_t first_index;  // the least place in the table's rows
  };
  const std::string detune_help =
      "oscillator 2's detune against oscillator 1, a semitone either way (the drawing prints 100 cents)";
  const std::string cutoff_help = "the low-pass filter's cutoff, 20 Hz to 20 kHz, the span the drawing prints";
  const std::string upper_detune = "a control of the upper part: " + detune_help;
  const std::string lower_detune = "a control of the lower part: " + detune_help;
  const std::string upper_cutoff = "a control of the upper part: " + cutoff_help;
  const std::string lower_cutoff = "a control of the lower part: " + cutoff_help;
  const std::string upper_attack =
      "a control of the upper part: the filter envelope's attack: the time to full" + std::string(kHornTestTimeText);
  const Case cases[] = {
      {"upper detune starts at 16 cents",
       {"upper.o2_detune", "UPPER OSC 2 DETUNE", "cents", -100, 100, 16, upper_detune}, 0},
      {"lower detune starts at 6 cents",
       {"lower.o2_detune", "LOWER OSC 2 DETUNE", "cents", -100, 100, 6, lower_detune}, kHornTestPartRows},
      {"upper cutoff starts at 1800 Hz",
       {"upper.vcf_cut", "UPPER FILTER CUTOFF", "Hz", 20, 20000, 1800, upper_cutoff}, 0},
      {"lower cutoff starts at 700 Hz",
       {"lower.vcf_cut", "LOWER FILTER CUTOFF", "Hz", 20, 20000, 700, lower_cutoff}, kHornTestPartRows},
      {"a part's time carries the stage-time text",
       {"upper.fenv_a", "UPPER FILTER ENVELOPE ATTACK", "s", 0.001, 20, 0.06, upper_attack}, 0},
      {"the shared glide time, in seconds too, does not",
       {"glide_time", "GLIDE TIME", "s", 0, 5, 0.12,
        "the time a key's pitch takes to arrive from the key before it while portamento is on, the span the "
        "drawing prints"},
       kHornTestPartControls},
      {"the manual's tuning gives way to the Horn's, after the parts",
       {"tuning", "MASTER TUNE", "cents", -50, 50, 0,
        "the whole instrument's tune, half a semitone either way (the drawing prints 50 cents)"},
       kHornTestPartControls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    EXPECT_EQ(std::ranges::count(design.controls, c.row.name, &Control::name), 1);
    const auto at = std::ranges::find(rows, c.row.name, &Control::name);
    ASSERT_NE(at, rows.end());
    EXPECT_GE(static_cast<std::size_t>(at - rows.begin()), c.first_index);
    test::expect_exact_plain_rows(rows, kHornTestLeadIn, std::span<const ControlRow>(&c.row, 1));
  }
  // Each of the 73 names once in the whole list: 73 Horn controls, not 146.
  std::vector<std::string_view> names;
  for (const Control& c : design.controls) names.push_back(c.name);
  std::ranges::sort(names);
  EXPECT_EQ(std::ranges::adjacent_find(names), names.end());
  const auto horn_made = std::ranges::count_if(
      design.controls, [](const Control& c) { return c.note.starts_with(kHornTestLeadIn); });
  EXPECT_EQ(horn_made, static_cast<std::ptrdiff_t>(kHornTestCount));
}

// The note writer asks the Horn's predicate about every control of the
// design: it must own exactly the table's names, or it would call the
// model's own controls foreign or miss a foreign one.
TEST(HornTable, ThePredicateOwnsExactlyTheTable) {
  for (const bool with_tuning : {false, true}) {
    SCOPED_TRACE(with_tuning ? "with the manual's tuning" : "the fixture");
    const EngineDesign design = with_tuning ? test::instantiate_fixture(horn_test_fixture_with_tuning())
                                            : test::fixture_design("horn");
    const std::span<const Control> rows = horn_test_rows(design);
    ASSERT_EQ(rows.size(), kHornTestCount);
    test::expect_owns_exactly(design.controls, rows, is_keyboard_control);
  }
}

// The keyboard step takes the Quint before the Horn and the Horn before
// the Split: a Horn design that is also a Quint gets the Quint's table, and
// one that is also a Split keeps the Horn's. The other feature is turned on
// by a netlist component carrying its stage word, as a drawn stage would.
TEST(HornTable, TheKeyboardStepTakesTheQuintFirstThenTheHorn) {
  struct Case {
    std::string_view component;
    std::string_view feature;
    bool horn_table;
  };
  constexpr Case kHornTestRivals[] = {{"QUINT", "quint", false}, {"SPLITVOICE", "split", true}};
  for (const Case& rival : kHornTestRivals) {
    SCOPED_TRACE(std::string(rival.feature));
    test::DesignFixture fixture = test::read_design_fixture("horn");
    IrComponent component;
    component.id = std::string(rival.component);
    component.name = std::string(rival.component);
    component.kind = "primitive";
    component.label = std::string(rival.component);
    component.stereotypes = {"Block"};
    fixture.ir.components.push_back(std::move(component));
    const EngineDesign design = test::instantiate_fixture(std::move(fixture));
    ASSERT_TRUE(test::feature_on(design, "horn"));
    ASSERT_TRUE(test::feature_on(design, rival.feature));
    // The Quint's notes open as the Horn's do; its names have no part head.
    const auto part_controls = std::ranges::count_if(design.controls, [](const Control& c) {
      return c.name.starts_with("upper.") || c.name.starts_with("lower.");
    });
    EXPECT_EQ(part_controls, rival.horn_table ? static_cast<std::ptrdiff_t>(kHornTestPartControls) : 0);
    // A name the Horn alone makes.
    EXPECT_EQ(find_control(design.controls, "upper.lfo_sh") != nullptr, rival.horn_table);
  }
}

TEST(HornTable, TheEngineReadsTheLowerCutoffThroughItsClamp) {
  const nlohmann::json documents = test::design_fixture_json("horn");
  auto built = Engine::from_documents(documents.at("netlist").dump(), documents.at("manual").dump(), std::nullopt);
  ASSERT_TRUE(built.has_value()) << built.error();
  const std::vector<Control>& controls = built->design().controls;
  EXPECT_EQ(control_value(controls, "lower.vcf_cut", ControlValues{}), 700.0);
  EXPECT_EQ(control_value(controls, "lower.vcf_cut", ControlValues{{"lower.vcf_cut", 1e9}}), 20000.0);
  EXPECT_EQ(control_value(controls, "upper.vcf_cut", ControlValues{}), 1800.0);
}

}  // namespace
}  // namespace engine
