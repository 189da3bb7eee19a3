// The Strap's table as a design of that model gets it: its rows read what
// the manual states (a range, an unknown, the switch stops, a dispute, a
// sequence length) and fall back to the engine's own figures, saying which,
// and they replace what the manual controls or an earlier run put there.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/src/controls/control.h"
#include "engine/src/tables/strap.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/table_checks.h"
#include "engine/src/tests/design_fixtures.h"

namespace engine {
namespace {

using nlohmann::json;

constexpr std::size_t kStrapTestCount = 38;  // with the design's reference_pitch
constexpr std::size_t kStrapTestReferenceAt = 10;

constexpr std::string_view kStrapTestReferenceText =
    "; the Strap sounds the A4 key at 8' and M transpose at this pitch (a key's pitch is this reference times two "
    "to the power of its distance from A4 in twelfths, plus the range's and the transpose's octaves): the model "
    "states the VCO tuning reference pitch and not which key sounds it, so the A key is the engine's reading of it";

// What a test adds to the fixture's manual: parameters of one behaviour
// (id "strap-specs", block "vco"), unknowns and disputes.
struct StrapTestManual {
  std::vector<ModelParameter> parameters;
  std::vector<json> unknowns;
  std::vector<json> disputes;
};

ModelParameter strap_test_parameter(std::string name, std::string value, PageList pages) {
  ModelParameter parameter;
  parameter.name = std::move(name);
  parameter.value = std::move(value);
  parameter.pages = std::move(pages);
  return parameter;
}

// What the table cites for a parameter of the behaviour above.
std::string strap_test_citation(std::string_view name, std::string_view value, std::string_view pages) {
  return "manual-model/model.json \u2014 behaviour \"strap-specs\" (block \"vco\") parameter \"" + std::string(name) +
         "\" = " + std::string(value) + ", page(s) " + std::string(pages);
}

EngineDesign strap_test_design(const StrapTestManual& extra = {}) {
  test::DesignFixture fixture = test::read_design_fixture("strap");
  if (!extra.parameters.empty()) {
    ModelBehaviour behaviour;
    behaviour.id = "strap-specs";
    behaviour.block = "vco";
    behaviour.kind = "specification";
    behaviour.parameters = extra.parameters;
    fixture.manual.behaviours.push_back(std::move(behaviour));
  }
  fixture.manual.unknowns.insert(fixture.manual.unknowns.end(), extra.unknowns.begin(), extra.unknowns.end());
  fixture.manual.disputes.insert(fixture.manual.disputes.end(), extra.disputes.begin(), extra.disputes.end());
  return test::instantiate_fixture(std::move(fixture));
}

// The Strap's rows of an instantiated design: from its first row on.
std::span<const Control> strap_test_rows(const EngineDesign& design) {
  return test::controls_from(design, "saw_level", kStrapTestCount + 1);
}

std::vector<std::string_view> strap_test_names(std::span<const Control> rows) {
  std::vector<std::string_view> names;
  for (const Control& c : rows) names.push_back(c.name);
  return names;
}

TEST(StrapTable, ClosesTheListInTableOrderWithTheDesignsReferencePitchEleventh) {
  const EngineDesign design = strap_test_design();
  ASSERT_TRUE(test::feature_on(design, "strap"));
  const std::span<const Control> rows = strap_test_rows(design);
  ASSERT_EQ(rows.size(), kStrapTestCount);
  EXPECT_EQ(rows.data() + rows.size(), design.controls.data() + design.controls.size());
  EXPECT_EQ(strap_test_names(rows), std::vector<std::string_view>(strap_row_names().begin(), strap_row_names().end()));
  EXPECT_EQ(rows.front().name, "saw_level");
  EXPECT_EQ(rows.back().name, "seq_steps");
  // The manual controls' reference pitch, copied with the Strap's sentence
  // added once although the design binds the table twice; the earlier one
  // is gone.
  const Control& reference = rows[kStrapTestReferenceAt];
  EXPECT_EQ(reference.name, "reference_pitch");
  EXPECT_EQ(reference.label, "PITCH REFERENCE");
  EXPECT_EQ(reference.unit, "Hz");
  EXPECT_EQ(reference.min, 20);
  EXPECT_EQ(reference.max, 2000);
  EXPECT_EQ(reference.default_value, 110);
  EXPECT_TRUE(reference.pages.empty());
  EXPECT_EQ(reference.source, "no pitch reference found in the manual model");
  EXPECT_EQ(reference.note,
            "the manual states the pitch its A key sounds and does not state a range for it; the engine's range is "
            "its own and only the stated value is used" +
                std::string(kStrapTestReferenceText));
  EXPECT_FALSE(reference.range_from_manual);
  EXPECT_FALSE(reference.default_from_manual);
  EXPECT_EQ(std::ranges::count(design.controls, std::string_view("reference_pitch"), &Control::name), 1);
}

// Without a reference pitch in the list the table makes 37 controls and
// adds none of its own.
TEST(StrapTable, WithoutAReferencePitchThirtySeven) {
  EngineDesign design = strap_test_design();
  std::erase_if(design.controls.edit(), [](const Control& c) { return c.name == "reference_pitch"; });
  strap_controls(design.controls.edit(), design.figures, design.manual);
  const std::span<const Control> rows = std::span<const Control>(design.controls).last(37);
  EXPECT_EQ(rows.front().name, "saw_level");
  EXPECT_EQ(rows[9].name, "tuning");
  EXPECT_EQ(rows[10].name, "lfo_rate");
  EXPECT_EQ(rows.back().name, "seq_steps");
  EXPECT_EQ(find_control(design.controls, "reference_pitch"), nullptr);
  EXPECT_EQ(test::controls_from(design, "saw_level", 38).size(), 37u);
}

TEST(StrapTable, WellFormedAndPinned) {
  const EngineDesign design = strap_test_design();
  const std::span<const Control> rows = strap_test_rows(design);
  ASSERT_EQ(rows.size(), kStrapTestCount);
  // Every note is the row's own: a help and its provenance, or composed.
  test::expect_well_formed_table(rows, "", strap_test_names(rows));
  EXPECT_EQ(test::control_list_digest(rows), "eeee3a4c7a80fe9cd0f20c0d047d6661d18e413423ea6433797ff8fcaeaef0db");
}

// A manual that states nothing: every figure is the engine's, every source
// says so, and the stops and positions are the engine's names.
TEST(StrapTable, AManualThatStatesNothingLeavesEveryFigureTheEngines) {
  const EngineDesign design = strap_test_design();
  ASSERT_TRUE(design.figures.empty());
  ASSERT_TRUE(design.manual.unknowns.empty());
  ASSERT_TRUE(design.manual.disputes.empty());
  for (const Control& c : strap_test_rows(design)) {
    const std::string where(c.name);
    EXPECT_FALSE(c.range_from_manual) << where;
    EXPECT_FALSE(c.default_from_manual) << where;
    EXPECT_TRUE(c.pages.empty()) << where;
    EXPECT_TRUE(c.source.starts_with("no ") && c.source.ends_with(" found in the manual model")) << where << ": "
                                                                                                  << c.source;
  }
  const Control* range = find_control(design.controls, "vco_range");
  const Control* transpose = find_control(design.controls, "transpose");
  ASSERT_NE(range, nullptr);
  ASSERT_NE(transpose, nullptr);
  EXPECT_TRUE(range->note.starts_with("positions (0, 16'; 1, 8'; 2, 4'; 3, 2'): ")) << range->note;
  EXPECT_TRUE(transpose->note.starts_with("positions (0, L; 1, M; 2, H): ")) << transpose->note;
}

// A positions list counts the row's positions from 0 to its max: its
// entries run "0, " to "{max}, " with "; " between.
TEST(StrapTable, PositionListsCountTheRowsPositions) {
  const EngineDesign design = strap_test_design();
  for (const Control& c : strap_test_rows(design)) {
    if (!c.note.starts_with("positions (")) continue;
    const std::string_view list = std::string_view(c.note).substr(0, c.note.find("): "));
    const auto entries = static_cast<double>(std::ranges::count(list, ';')) + 1;
    EXPECT_EQ(c.unit, "positions") << c.name;
    EXPECT_EQ(c.min, 0) << c.name;
    EXPECT_EQ(entries, c.max + 1) << c.name << ": " << list;
    EXPECT_TRUE(list.starts_with("positions (0, ")) << c.name;
    EXPECT_NE(list.rfind("; " + std::to_string(static_cast<int>(c.max)) + ", "), std::string_view::npos) << c.name;
  }
}

TEST(StrapTable, OwnsExactlyItsRows) {
  const EngineDesign design = strap_test_design();
  test::expect_owns_exactly(design.controls, strap_test_rows(design), strap_owns_control);
  EXPECT_FALSE(strap_owns_control("tempo"));
  EXPECT_FALSE(strap_owns_control("seq_step"));
  EXPECT_TRUE(strap_owns_control("reference_pitch"));
}

// A later run replaces its own rows and leaves the rest of the list as it
// was, each name once, down to the notes.
TEST(StrapTable, ASecondRunLeavesEachNameOnce) {
  EngineDesign design = strap_test_design(
      {{strap_test_parameter("sequencer length", "16", {12})}, {}, {}});
  const std::vector<Control> before = design.controls;
  strap_controls(design.controls.edit(), design.figures, design.manual);
  EXPECT_EQ(design.controls, before);
  for (const std::string_view name : strap_row_names()) {
    EXPECT_EQ(std::ranges::count(design.controls, name, &Control::name), 1) << name;
  }
}

// An expected row, every field given; the figures are compared to the
// nearest few units in the last place, as a scaled manual figure reads.
Control strap_test_row(std::string_view name, std::string_view label, std::string_view unit, double min, double max,
                       double default_value, PageList pages, std::string source, std::string note,
                       bool range_from_manual) {
  return Control::from_stated(std::string(name), std::string(label), min, max, default_value, unit, std::move(pages),
                              std::move(note), range_from_manual, std::move(source));
}

void expect_strap_row(const EngineDesign& design, Control expected) {
  const Control* c = find_control(design.controls, expected.name);
  ASSERT_NE(c, nullptr) << expected.name;
  EXPECT_DOUBLE_EQ(c->min, expected.min);
  EXPECT_DOUBLE_EQ(c->max, expected.max);
  EXPECT_DOUBLE_EQ(c->default_value, expected.default_value);
  expected.min = c->min;
  expected.max = c->max;
  expected.default_value = c->default_value;
  EXPECT_EQ(c->source, expected.source);
  EXPECT_EQ(c->note, expected.note);
  EXPECT_EQ(*c, expected);
}

constexpr std::string_view kStrapTestPulseHelp =
    "the share of the cycle the pulse is high (50 percent, a square, down to 0): with the source at MAN it is the "
    "pulse's width; at LFO the LFO swings the width about it, at ENV the envelope narrows it; the engine keeps a "
    "floor of 2 percent so the pulse never vanishes";
constexpr std::string_view kStrapTestAttackHelp = "the envelope's attack: the time to full";
constexpr std::string_view kStrapTestStepsHead = "the most steps the sequencer stores and plays: ";
constexpr std::string_view kStrapTestStepsTail =
    "; a step stored beyond it is refused, saying so; the model lists \"sequencer clock-rate range and "
    "pattern-length behavior beyond the stated maximum\" among its unknowns";
constexpr std::string_view kStrapTestManualSteps = " (the manual's \"100 steps max.\")";
constexpr std::string_view kStrapTestOwnSteps = " (the engine's own: no sequencer length was found in the manual model)";

std::string strap_test_cited(std::string_view help, std::string_view pages, std::string_view start) {
  return std::string(help) + "; the range is the manual's (page(s) " + std::string(pages) +
         "); the manual states no starting value, so the engine starts it at " + std::string(start) +
         ", the patch the drawing prints";
}

std::string strap_test_steps_note(std::string_view length, std::string_view phrase) {
  return std::string(kStrapTestStepsHead) + std::string(length) + std::string(phrase) +
         std::string(kStrapTestStepsTail);
}

// A number too large for a double: the manual states no figure with it.
const std::string kStrapTestHuge = "1" + std::string(400, '0');

// The stop data a manual may print: the switches' names, each stop's volts
// and the CV sensitivity.
std::vector<ModelParameter> strap_test_range_data() {
  return {strap_test_parameter("VCO range", "16', 8', 4', 2'", {3}),
          strap_test_parameter("16-foot range data", "2 V", {20}),
          strap_test_parameter("8-foot range data", "3 V", {20}),
          strap_test_parameter("4-foot range data", "4 V", {21}),
          strap_test_parameter("2-foot range data", "5 V", {21}),
          strap_test_parameter("CV out sensitivity", "1 V/oct", {19})};
}
std::vector<ModelParameter> strap_test_transpose_data() {
  return {strap_test_parameter("transpose positions", "L, M, H", {3}),
          strap_test_parameter("lowest F key CV data with L transpose", "1 V", {22}),
          strap_test_parameter("lowest F key CV data with M transpose", "2 V", {22}),
          strap_test_parameter("lowest F key CV data with H transpose", "3 V", {22})};
}
template <class... Lists>
std::vector<ModelParameter> strap_test_joined(Lists... lists) {
  std::vector<ModelParameter> out;
  (out.insert(out.end(), lists.begin(), lists.end()), ...);
  return out;
}

constexpr std::string_view kStrapTestRangeNote =
    "positions (0, 16'; 1, 8'; 2, 4'; 3, 2'): the oscillator's range, the stops the manual states; each stop "
    "moves the pitch by the octave the manual's range data say against 8' (range data 16' 2 V, 8' 3 V, 4' 4 V, "
    "2' 5 V, at 1 V per octave, the manual's CV sensitivity)";
constexpr std::string_view kStrapTestTransposeNote =
    "positions (0, L; 1, M; 2, H): the keyboard's transpose, the positions the manual states; each position moves "
    "the pitch by the octave the manual's CV data say against M (transpose CV data L 1 V, M 2 V, H 3 V)";

TEST(StrapTable, EdgeCasesReadWhatTheManualStates) {
  struct Case {
    std::string_view what;
    StrapTestManual manual;
    Control row;
  };
  const std::vector<Case> cases{
      {"a pulse width modulation of 5% ~ 95% is the pulse width's range; the default stays",
       {{strap_test_parameter("pulse width modulation", "5% ~ 95%", {4})}, {}, {}},
       strap_test_row("pulse_width", "PULSE WIDTH", "0 to 1", 0.05, 0.95, 0.31, {4},
        strap_test_citation("pulse width modulation", "5% ~ 95%", "4"),
        strap_test_cited(kStrapTestPulseHelp, "4", "0.31"), true)},
      {"20 kHz ~ 10 Hz of cutoff frequency reads 10 to 20000",
       {{strap_test_parameter("cutoff frequency", "20 kHz ~ 10 Hz", {8})}, {}, {}},
       strap_test_row("vcf_cut", "VCF CUTOFF", "Hz", 10, 20000, 700, {8},
        strap_test_citation("cutoff frequency", "20 kHz ~ 10 Hz", "8"),
        strap_test_cited("the low-pass filter's cutoff", "8", "700"), true)},
      {"1 ~ 10 has no unit and is passed over; 0.5 ~ 20 ms takes the ms for both sides",
       {{strap_test_parameter("attack time", "1 ~ 10", {7}), strap_test_parameter("attack time", "0.5 ~ 20 ms", {17})},
        {},
        {}},
       strap_test_row("attack", "ENV ATTACK", "s", 0.0005, 0.02, 0.005, {17},
        strap_test_citation("attack time", "0.5 ~ 20 ms", "17"), strap_test_cited(kStrapTestAttackHelp, "17", "0.005"),
        true)},
      {"a range of another family is passed over: a frequency is no time",
       {{strap_test_parameter("attack time", "1 ~ 10 Hz", {7})}, {}, {}},
       strap_test_row("attack", "ENV ATTACK", "s", 0.0015, 4, 0.005, {}, "no attack time found in the manual model",
        std::string(kStrapTestAttackHelp) +
            "; the engine's own range (0.0015 to 4) and starting value: no attack time was found in the manual model",
        false)},
      {"a side too large for a double states no range",
       {{strap_test_parameter("cutoff frequency", kStrapTestHuge + " kHz ~ 10 Hz", {8})}, {}, {}},
       strap_test_row("vcf_cut", "VCF CUTOFF", "Hz", 10, 20000, 700, {}, "no cutoff frequency found in the manual model",
        "the low-pass filter's cutoff; the engine's own range (10 to 20000) and starting value: no cutoff frequency "
        "was found in the manual model",
        false)},
      {"a stated range that leaves the default out starts the control at its nearer end",
       {{strap_test_parameter("attack time", "10 ~ 20 ms", {7})}, {}, {}},
       strap_test_row("attack", "ENV ATTACK", "s", 0.01, 0.02, 0.01, {7}, strap_test_citation("attack time", "10 ~ 20 ms", "7"),
        strap_test_cited(kStrapTestAttackHelp, "7", "0.01"), true)},
      {"a sequencer length of 64 is the range's top and the default",
       {{strap_test_parameter("sequencer length", "64", {12})}, {}, {}},
       strap_test_row("seq_steps", "SEQUENCE LENGTH", "steps", 1, 64, 64, {12}, strap_test_citation("sequencer length", "64", "12"),
        strap_test_steps_note("64", " (the manual's \"64\")"), true)},
      {"the manual's own words for its length are quoted",
       {{strap_test_parameter("sequencer length", "100 steps max.", {1})}, {}, {}},
       strap_test_row("seq_steps", "SEQUENCE LENGTH", "steps", 1, 100, 100, {1},
        strap_test_citation("sequencer length", "100 steps max.", "1"), strap_test_steps_note("100", kStrapTestManualSteps),
        true)},
      {"a sequencer length of 0.5 keeps 100, without its pages, and still counts as the manual's",
       {{strap_test_parameter("sequencer length", "0.5", {12})}, {}, {}},
       strap_test_row("seq_steps", "SEQUENCE LENGTH", "steps", 1, 100, 100, {}, strap_test_citation("sequencer length", "0.5", "12"),
        strap_test_steps_note("100", " (the engine's own: the manual model's \"0.5\" is less than one step)"), true)},
      {"maximum steps names the length too, as stated (not rounded)",
       {{strap_test_parameter("maximum steps", "12.5 steps", {13})}, {}, {}},
       strap_test_row("seq_steps", "SEQUENCE LENGTH", "steps", 1, 12.5, 12.5, {13},
        strap_test_citation("maximum steps", "12.5 steps", "13"), strap_test_steps_note("12.5", " (the manual's \"12.5 steps\")"),
        true)},
      {"a length too large for a double is no length the manual states",
       {{strap_test_parameter("sequencer length", kStrapTestHuge, {12})}, {}, {}},
       strap_test_row("seq_steps", "SEQUENCE LENGTH", "steps", 1, 100, 100, {},
        strap_test_citation("sequencer length", kStrapTestHuge, "12"), strap_test_steps_note("100", kStrapTestOwnSteps),
        false)},
      {"a dispute over the VCO tune lists both readings; the range stays 50 cents either way",
       {{},
        {},
        {json{{"name", "VCO Tune sign"},
              {"readings", json::array({json{{"value", "+50 cents"}, {"pages", {3}}},
                                        json{{"value", "-50 cents"}, {"pages", {2, 3}}}})}}}},
       strap_test_row("tuning", "MASTER TUNE", "cents", -50, 50, 0, {2, 3},
        "the model holds two readings of the VCO tune specification (a dispute): +50 cents and -50 cents",
        "the whole instrument's tune; the manual model holds two readings of the VCO tune specification, \"+50 "
        "cents\" and \"-50 cents\" (a dispute: the sign is not settled), and the model lists \"VCO tuning sign and "
        "range\" among its unknowns; the engine takes the symmetric reading, 50 cents either way",
        false)},
      {"a dispute of another name is not the tune's",
       {{}, {}, {json{{"name", "VCF slope"}, {"readings", json::array({json{{"value", "24 dB"}, {"pages", {8}}}})}}}},
       strap_test_row("tuning", "MASTER TUNE", "cents", -50, 50, 0, {}, "no VCO tune specification found in the manual model",
        "the whole instrument's tune, 50 cents either way; the engine's own: the service notes state no tune range",
        false)},
      {"an unknown the row looks up gives its pages and is named",
       {{}, {json{{"name", "Level ranges of the source mixer"}, {"pages", {5}}}}, {}},
       strap_test_row("saw_level", "SAW LEVEL", "0 to 1", 0, 1, 0.8, {5},
        "the model lists \"Level ranges of the source mixer\" among its unknowns, page(s) 5",
        "the sawtooth's share of the source mixer; the engine's own: the service notes list this span among their "
        "unknowns (\"Level ranges of the source mixer\")",
        false)},
      {"a row that looks nothing up ignores an unknown of its name",
       {{}, {json{{"name", "pulse width source"}, {"pages", {5}}}}, {}},
       strap_test_row("pw_source", "PULSE WIDTH SOURCE", "positions", 0, 2, 1, {}, "no PULSE WIDTH SOURCE found in the manual model",
        "positions (0, LFO; 1, MAN; 2, ENV): what sets the pulse width: the LFO swings it, the slider holds it "
        "(manual), the envelope narrows it; the engine's own: the service notes state no PULSE WIDTH SOURCE; the "
        "range and the starting value are modelled",
        false)},
      {"the arpeggio modes are the first modes record that names U&D",
       {{strap_test_parameter("key modes", "upper, lower", {2}), strap_test_parameter("arpeggio modes", "up, down, u&d", {3})},
        {},
        {}},
       strap_test_row("arp_mode", "ARPEGGIO", "positions", 0, 3, 0, {3},
        strap_test_citation("arpeggio modes", "up, down, u&d", "3"),
        "positions (0, OFF; 1, UP; 2, DOWN; 3, U&D): the arpeggiator off, or playing the held keys UP, DOWN or "
        "UP-and-DOWN (U&D) in key order, one step to each clock pulse; the manual's page 3 names the three modes and "
        "a four-byte key buffer, the engine's off position and its gate length (half a clock period) are its own",
        false)},
      {"range data read against 8' at the stated sensitivity",
       {strap_test_range_data(), {}, {}},
       strap_test_row("vco_range", "VCO RANGE", "positions", 0, 3, 1, {3, 19, 20, 21},
        strap_test_citation("VCO range", "16', 8', 4', 2'", "3"), std::string(kStrapTestRangeNote), true)},
      {"the transpose quotes its own piece of the stop data behind the range data",
       {strap_test_joined(strap_test_range_data(), strap_test_transpose_data()), {}, {}},
       strap_test_row("transpose", "KEY TRANSPOSE", "positions", 0, 2, 1, {3, 19, 20, 21, 22},
        strap_test_citation("transpose positions", "L, M, H", "3"), std::string(kStrapTestTransposeNote), true)},
      {"the transpose quotes its own piece of the stop data without range data",
       {strap_test_transpose_data(), {}, {}},
       strap_test_row("transpose", "KEY TRANSPOSE", "positions", 0, 2, 1, {22},
        strap_test_citation("transpose positions", "L, M, H", "3"), std::string(kStrapTestTransposeNote), true)},
      {"stops named without their volts keep the engine's octaves and the engine's sensitivity",
       {{strap_test_parameter("VCO range", "32', 16', 8', 4'", {3})}, {}, {}},
       strap_test_row("vco_range", "VCO RANGE", "positions", 0, 3, 1, {3}, strap_test_citation("VCO range", "32', 16', 8', 4'", "3"),
        "positions (0, 32'; 1, 16'; 2, 8'; 3, 4'): the oscillator's range, the stops the manual states; no range data "
        "were found in the manual model, so each stop moves the pitch an octave, the engine's own",
        true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    const EngineDesign design = strap_test_design(c.manual);
    ASSERT_EQ(strap_test_rows(design).size(), kStrapTestCount);
    expect_strap_row(design, c.row);
    test::expect_well_formed_table(strap_test_rows(design), "", strap_test_names(strap_test_rows(design)));
  }
}

// A stated percentage gives its share exactly as written: 95% is 0.95, not
// a neighbour a few units away in the last place.
TEST(StrapTable, StatedPercentagesAreTheFiguresWritten) {
  struct Case {
    std::string_view key;
    std::string_view value;
    std::string_view control;
    double min;
    double max;
  };
  const Case cases[] = {
      {"pulse width modulation", "5% ~ 95%", "pulse_width", 0.05, 0.95},
      {"key follow", "7% ~ 57%", "filter_key", 0.07, 0.57},
      {"sustain level", "0 ~ 29%", "sustain", 0.0, 0.29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    const EngineDesign design =
        strap_test_design({{strap_test_parameter(std::string(c.key), std::string(c.value), {4})}, {}, {}});
    const Control* row = find_control(design.controls, c.control);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->range_from_manual);
    EXPECT_EQ(row->min, c.min);
    EXPECT_EQ(row->max, c.max);
  }
}

}  // namespace
}  // namespace engine
