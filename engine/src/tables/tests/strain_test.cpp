// The Strain's table as a design of that model gets it: 93 rows, five of
// which read their span from a figure the manual states and sixty of which
// cite the figure they are made with, varied here through the fixture's
// stated values.

#include "engine/src/tables/strain.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using test::controls_from;
using test::expect_well_formed_table;
using test::fixture_design;

constexpr std::string_view kStrainTestLeadIn =
    "the engine's own: the manual states the parameter and its MIDI span, not its law, so the range and "
    "starting value are modelled";
constexpr std::size_t kStrainTestCount = 93;

std::span<const Control> strain_test_rows(const EngineDesign& design) {
  return controls_from(design, "volume", kStrainTestCount);
}

struct StrainTestFigure {
  std::string name;
  std::string value;
  std::optional<std::string> unit;
  PageList pages;
};

// The Strain fixture, whose manual states no figures, with `figures` added
// as the manual's stated values.
EngineDesign strain_test_design(const std::vector<StrainTestFigure>& figures) {
  test::DesignFixture fixture = test::read_design_fixture("strain");
  for (const StrainTestFigure& f : figures) {
    ModelValue v;
    v.name = f.name;
    v.value = f.value;
    v.unit = f.unit;
    v.pages = f.pages;
    v.status = "stated";
    fixture.manual.values.push_back(std::move(v));
  }
  return test::instantiate_fixture(std::move(fixture));
}

const Control& strain_test_control(const EngineDesign& design, std::string_view name) {
  static const Control kMissing{};
  const Control* c = find_control(strain_test_rows(design), name);
  EXPECT_NE(c, nullptr) << name;
  return c ? *c : kMissing;
}

// A row's help: its note after the lead-in, as the fixture without figures
// gives it.
std::string strain_test_help(const Control& plain) {
  return plain.note.substr(std::min(plain.note.size(), kStrainTestLeadIn.size() + 2));
}

// Some positions long: a number no double holds.
std::string strain_test_huge(std::string_view head, std::string_view tail = {}) {
  return std::string(head) + "1" + std::string(400, '0') + std::string(tail);
}

TEST(StrainTable, FixtureTriggersTheTableWhichEndsTheListInItsOrder) {
  const EngineDesign design = fixture_design("strain");
  ASSERT_TRUE(test::feature_on(design, "strain"));
  const std::span<const Control> rows = strain_test_rows(design);
  ASSERT_EQ(rows.size(), kStrainTestCount);
  EXPECT_EQ(rows.front().name, "volume");
  EXPECT_EQ(rows[12].name, "voices");
  EXPECT_EQ(rows[84].name, "delay_time");
  EXPECT_EQ(rows.back().name, "osc1_fm");
  EXPECT_EQ(rows.data() + rows.size(), design.controls.data() + design.controls.size());

  // A second run replaces the first: one copy of each row, still last.
  std::vector<Control> again = design.controls;
  strain_controls(again, design.figures);
  ASSERT_EQ(again.size(), design.controls.size());
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), again.end() - static_cast<std::ptrdiff_t>(kStrainTestCount)));
}

// No stated figures: 88 plain rows, and the five rule rows say the manual
// states none of their figures.
TEST(StrainTable, WithoutStatedFiguresOnlyTheRuleRowsSourcesDiffer) {
  const EngineDesign design = fixture_design("strain");
  ASSERT_TRUE(design.figures.empty());
  struct RuleSource {
    std::string_view name;
    std::string_view source;
  };
  constexpr RuleSource kStrainTestRuleSources[] = {
      {"voices",
       "the manual model states no maximum polyphony among its values, so the span of VOICES is the engine's own"},
      {"osc2_semitone",
       "the manual model states no oscillator 2 interval among its values, so the span of OSC 2 SEMITONE is the "
       "engine's own"},
      {"delay_time",
       "the manual model states no maximum delay time among its values, so the span of DELAY TIME is the "
       "engine's own"},
      {"arp_octaves",
       "the manual model states no arpeggiator octave range among its values, so the span of ARP OCTAVES is "
       "the engine's own"},
      {"clock_tempo",
       "the manual model states no clock tempo range among its values, so the span of CLOCK TEMPO is the "
       "engine's own"},
  };
  for (const Control& c : strain_test_rows(design)) {
    const std::string where(c.name);
    const auto* rule = std::ranges::find(kStrainTestRuleSources, c.name, &RuleSource::name);
    const bool is_rule = rule != std::end(kStrainTestRuleSources);
    EXPECT_EQ(c.source, is_rule ? std::string(rule->source) : "no " + c.label + " found in the manual model")
        << where;
    EXPECT_TRUE(c.note.starts_with(std::string(kStrainTestLeadIn) + "; ")) << where;
    EXPECT_TRUE(c.pages.empty()) << where;
    EXPECT_FALSE(c.range_from_manual) << where;
    EXPECT_FALSE(c.default_from_manual) << where;
  }
}

// The rows the edge cases name, with no figures stated: all fields.
TEST(StrainTable, EdgeRowsExactly) {
  const EngineDesign design = fixture_design("strain");
  // Citation rows without their figure are plain rows.
  constexpr ControlRow kStrainTestPlainEdges[] = {
      {"key_mode", "KEY MODE", "positions", 0, 2, 0,
       "positions (0, POLY; 1, MONO; 2, MONO LEGATO): twelve voices with the oldest stolen; one voice, the "
       "envelopes starting again at every key; one voice, the envelopes running on while a key is held. The "
       "manual's five key modes (POLY, MONO 1 to 4) are realised as these three"},
      {"osc1_wave", "OSC 1 WAVE SELECT", "wave", 1, 64, 1,
       "which of the 64 waves the shape morphs toward on its left: 1 a sine, 2 a triangle, 3 to 64 spectra of "
       "the engine's own"},
      {"filter_routing", "FILTER ROUTING", "positions", 0, 3, 0,
       "positions (0, SER 4; 1, SER 6; 2, PAR 4; 3, SPLIT): the manual's four routings; SER 6 makes filter 1 "
       "four poles; SPLIT sends oscillator 1 and the sub to filter 1 and oscillator 2 and the noise to filter 2"},
      {"env1_time", "FILTER ENV SUSTAIN TIME", "-1 to 1", -1, 1, 0,
       "the manual's sustain time: at the centre the sustain holds; to the left it falls to nothing and to the "
       "right it rises to the peak, over 20 s near the centre and 50 ms at the ends"},
  };
  test::expect_exact_plain_rows(design.controls, kStrainTestLeadIn, kStrainTestPlainEdges);

  // Rule rows: plain but for the source (pinned above).
  constexpr ControlRow kStrainTestRuleEdges[] = {
      {"voices", "VOICES", "voices", 1, 12, 12, "how many keys sound at once in POLY; the oldest gives way to the next"},
      {"delay_time", "DELAY TIME", "s", 0.001, 0.693, 0.3,
       "the time between a sound and its repeat, up to the manual's 693 ms"},
  };
  for (const ControlRow& row : kStrainTestRuleEdges) {
    SCOPED_TRACE(std::string(row.name));
    const Control& c = strain_test_control(design, row.name);
    EXPECT_EQ(c.label, row.label);
    EXPECT_EQ(c.unit, row.unit);
    EXPECT_EQ(c.min, row.min);
    EXPECT_EQ(c.max, row.max);
    EXPECT_EQ(c.default_value, row.default_value);
    EXPECT_EQ(c.note, std::string(kStrainTestLeadIn) + "; " + std::string(row.help));
    EXPECT_TRUE(c.pages.empty());
    EXPECT_FALSE(c.range_from_manual);
    EXPECT_FALSE(c.default_from_manual);
  }
  const Control& osc2 = strain_test_control(design, "osc2_semitone");
  EXPECT_EQ(osc2.min, -48);
  EXPECT_EQ(osc2.max, 48);
  const Control& tempo = strain_test_control(design, "clock_tempo");
  EXPECT_EQ(tempo.min, 62);
  EXPECT_EQ(tempo.max, 190);
  EXPECT_EQ(tempo.default_value, 120);
  EXPECT_EQ(tempo.unit, "BPM");
}

// A rule row whose figure is stated: everything the row becomes.
TEST(StrainTable, StatedPolyphonyRowExactly) {
  const EngineDesign design = strain_test_design({{"Maximum Polyphony", "12 voices", std::nullopt, {3}}});
  const Control& c = strain_test_control(design, "voices");
  EXPECT_EQ(c.label, "VOICES");
  EXPECT_EQ(c.unit, "voices");
  EXPECT_EQ(c.min, 1);
  EXPECT_EQ(c.max, 12);
  EXPECT_EQ(c.default_value, 12);
  EXPECT_EQ(c.pages, (PageList{3}));
  EXPECT_EQ(c.source, "the manual model states the maximum polyphony: Maximum Polyphony = 12 voices (page(s) 3)");
  EXPECT_EQ(c.note,
            "the manual's: the model states the maximum polyphony (Maximum Polyphony 12 voices), so the span of "
            "this control is read from it; everything the model does not state about it is the engine's own; how "
            "many keys sound at once in POLY; the oldest gives way to the next");
  EXPECT_TRUE(c.range_from_manual);
  EXPECT_FALSE(c.default_from_manual);
}

// The five rules over stated figures, read or refused. A refused figure
// (not stated in a form a span can be read from: no number, no range, a
// number no double holds, or a top not above the bottom) leaves the row's
// range and default as the fixture without figures gives them, and is
// cited all the same.
TEST(StrainTable, RulesReadTheStatedSpanOrLeaveTheRowAsItWas) {
  struct RuleCase {
    std::string_view what;
    StrainTestFigure figure;
    std::string_view control;
    bool read;
    double min;
    double max;
    double default_value;
    std::string source;
    std::string note_head;  // the note up to the row's help
  };
  const RuleCase kStrainTestRuleCases[] = {
      {"polyphony with a unit word in its text",
       {"Maximum Polyphony", "12 voices", std::nullopt, {3}},
       "voices", true, 1, 12, 12,
       "the manual model states the maximum polyphony: Maximum Polyphony = 12 voices (page(s) 3)",
       "the manual's: the model states the maximum polyphony (Maximum Polyphony 12 voices), "},
      {"polyphony below the default clamps it",
       {"Maximum Polyphony", "8", std::nullopt, {3}},
       "voices", true, 1, 8, 8,
       "the manual model states the maximum polyphony: Maximum Polyphony = 8 (page(s) 3)",
       "the manual's: the model states the maximum polyphony (Maximum Polyphony 8), "},
      {"delay time read as milliseconds",
       {"maximum delay time", "693 ms", std::nullopt, {16, 17}},
       "delay_time", true, 0.001, 0.693, 0.3,
       "the manual model states the delay's longest time: maximum delay time = 693 ms (page(s) 16, 17)",
       "the manual's: the model states the delay's longest time (maximum delay time 693 ms), "},
      {"the figure's unit follows its text in the source, not in the note",
       {"Maximum delay time", "693", "ms", {16}},
       "delay_time", true, 0.001, 0.693, 0.3,
       "the manual model states the delay's longest time: Maximum delay time = 693 ms (page(s) 16)",
       "the manual's: the model states the delay's longest time (Maximum delay time 693), "},
      {"delay time in seconds, read as milliseconds, tops below the bottom: cited, not read",
       {"maximum delay time", "0.5 s", std::nullopt, {16}}, "delay_time", false, 0.001, 0.693, 0.3,
       "the manual model states the delay's longest time: maximum delay time = 0.5 s (page(s) 16)",
       "the manual's: the model states the delay's longest time (maximum delay time 0.5 s), "},
      {"an interval's first number, signed, gives both ends",
       {"oscillator 2 interval", "-48 ~ +48", "semitones", {7}},
       "osc2_semitone", true, -48, 48, 0,
       "the manual model states oscillator 2's interval: oscillator 2 interval = -48 ~ +48 semitones (page(s) 7)",
       "the manual's: the model states oscillator 2's interval (oscillator 2 interval -48 ~ +48), "},
      {"a narrower interval",
       {"Oscillator 2 Interval", "+12", std::nullopt, {7}},
       "osc2_semitone", true, -12, 12, 0,
       "the manual model states oscillator 2's interval: Oscillator 2 Interval = +12 (page(s) 7)",
       "the manual's: the model states oscillator 2's interval (Oscillator 2 Interval +12), "},
      {"a tempo range written high to low",
       {"clock tempo range", "190 to 62 BPM", std::nullopt, {18, 19}},
       "clock_tempo", true, 62, 190, 120,
       "the manual model states the clock's tempo range: clock tempo range = 190 to 62 BPM (page(s) 18, 19)",
       "the manual's: the model states the clock's tempo range (clock tempo range 190 to 62 BPM), "},
      {"a tempo range above the default clamps it up",
       {"clock tempo range", "130 - 190", "BPM", {18}},
       "clock_tempo", true, 130, 190, 130,
       "the manual model states the clock's tempo range: clock tempo range = 130 - 190 BPM (page(s) 18)",
       "the manual's: the model states the clock's tempo range (clock tempo range 130 - 190), "},
      {"an octave range",
       {"arpeggiator octave range", "2 to 3", "octaves", {18}},
       "arp_octaves", true, 2, 3, 2,
       "the manual model states the arpeggiator's octave range: arpeggiator octave range = 2 to 3 octaves "
       "(page(s) 18)",
       "the manual's: the model states the arpeggiator's octave range (arpeggiator octave range 2 to 3), "},
      {"no number", {"maximum polyphony", "twelve", std::nullopt, {3}}, "voices", false, 1, 12, 12,
       "the manual model states the maximum polyphony: maximum polyphony = twelve (page(s) 3)",
       "the manual's: the model states the maximum polyphony (maximum polyphony twelve), "},
      {"a range rule without a range", {"arpeggiator octave range", "4", std::nullopt, {18}}, "arp_octaves",
       false, 1, 4, 1, "the manual model states the arpeggiator's octave range: arpeggiator octave range = 4 (page(s) 18)",
       "the manual's: the model states the arpeggiator's octave range (arpeggiator octave range 4), "},
      {"a range whose ends meet", {"clock tempo range", "120 to 120", std::nullopt, {18}}, "clock_tempo", false,
       62, 190, 120, "the manual model states the clock's tempo range: clock tempo range = 120 to 120 (page(s) 18)",
       "the manual's: the model states the clock's tempo range (clock tempo range 120 to 120), "},
      {"an interval of nothing", {"oscillator 2 interval", "0", std::nullopt, {7}}, "osc2_semitone", false, -48,
       48, 0, "the manual model states oscillator 2's interval: oscillator 2 interval = 0 (page(s) 7)",
       "the manual's: the model states oscillator 2's interval (oscillator 2 interval 0), "},
      {"a negative polyphony tops below the bottom", {"maximum polyphony", "-4", std::nullopt, {3}}, "voices",
       false, 1, 12, 12, "the manual model states the maximum polyphony: maximum polyphony = -4 (page(s) 3)",
       "the manual's: the model states the maximum polyphony (maximum polyphony -4), "},
      {"polyphony of 400 digits", {"maximum polyphony", strain_test_huge(""), std::nullopt, {3}}, "voices", false,
       1, 12, 12, "the manual model states the maximum polyphony: maximum polyphony = " + strain_test_huge("") +
       " (page(s) 3)",
       "the manual's: the model states the maximum polyphony (maximum polyphony " + strain_test_huge("") + "), "},
      {"delay time of 400 digits", {"maximum delay time", strain_test_huge("", " ms"), std::nullopt, {16}},
       "delay_time", false, 0.001, 0.693, 0.3,
       "the manual model states the delay's longest time: maximum delay time = " + strain_test_huge("", " ms") +
       " (page(s) 16)",
       "the manual's: the model states the delay's longest time (maximum delay time " +
       strain_test_huge("", " ms") + "), "},
      {"interval of minus 400 digits", {"oscillator 2 interval", strain_test_huge("-"), std::nullopt, {7}},
       "osc2_semitone", false, -48, 48, 0,
       "the manual model states oscillator 2's interval: oscillator 2 interval = " + strain_test_huge("-") +
       " (page(s) 7)",
       "the manual's: the model states oscillator 2's interval (oscillator 2 interval " + strain_test_huge("-") +
       "), "},
      {"tempo range to 400 digits", {"clock tempo range", strain_test_huge("62 to "), std::nullopt, {18}},
       "clock_tempo", false, 62, 190, 120,
       "the manual model states the clock's tempo range: clock tempo range = " + strain_test_huge("62 to ") +
       " (page(s) 18)",
       "the manual's: the model states the clock's tempo range (clock tempo range " + strain_test_huge("62 to ") +
       "), "},
  };
  const EngineDesign plain_design = fixture_design("strain");
  for (const RuleCase& rc : kStrainTestRuleCases) {
    SCOPED_TRACE(std::string(rc.what));
    const EngineDesign design = strain_test_design({rc.figure});
    const Control& plain = strain_test_control(plain_design, rc.control);
    const Control& c = strain_test_control(design, rc.control);
    EXPECT_EQ(c.min, rc.min);
    EXPECT_EQ(c.max, rc.max);
    EXPECT_EQ(c.default_value, rc.default_value);
    EXPECT_EQ(c.range_from_manual, rc.read);
    EXPECT_EQ(c.pages, rc.figure.pages);
    EXPECT_EQ(c.source, rc.source);
    EXPECT_EQ(c.note, rc.note_head +
                          "so the span of this control is read from it; everything the model does not state "
                          "about it is the engine's own; " +
                          strain_test_help(plain));
    EXPECT_FALSE(c.default_from_manual);
    // The other rows are the plain fixture's.
    for (const Control& other : strain_test_rows(design)) {
      if (other.name == rc.control) continue;
      EXPECT_EQ(other, strain_test_control(plain_design, other.name)) << other.name;
    }
  }
}

// A cited figure gives its row pages and source only; the span stays the
// row's, whatever the figure says.
TEST(StrainTable, CitationsChangeOnlyPagesAndSource) {
  struct CitationCase {
    StrainTestFigure figure;
    std::vector<std::string_view> controls;
    std::string source;
  };
  const CitationCase kStrainTestCitations[] = {
      {{"Key Modes", "POLY, MONO 1, MONO 2, MONO 3, MONO 4", std::nullopt, {5}},
       {"key_mode"},
       "the engine's own range; the manual model states Key Modes = POLY, MONO 1, MONO 2, MONO 3, MONO 4 "
       "(page(s) 5), which this control is made with"},
      {{"filter operating modes", "LP, HP, BP, BS", std::nullopt, {4, 5}},
       {"filter_mode_1", "filter_mode_2"},
       "the engine's own range; the manual model states filter operating modes = LP, HP, BP, BS (page(s) 4, 5), "
       "which this control is made with"},
      {{"patch volume range", "0 ~ 127", "MIDI", {20}},
       {"volume"},
       "the engine's own range; the manual model states patch volume range = 0 ~ 127 (page(s) 20), which this "
       "control is made with"},
      {{"LFO 1 rate range", "0.05 to 500 Hz", std::nullopt, {13}},
       {"lfo1_rate"},
       "the engine's own range; the manual model states LFO 1 rate range = 0.05 to 500 Hz (page(s) 13), which "
       "this control is made with"},
      {{"chorus LFO waveshapes", strain_test_huge(""), std::nullopt, {16}},
       {"chorus_rate"},
       "the engine's own range; the manual model states chorus LFO waveshapes = " + strain_test_huge("") +
           " (page(s) 16), which this control is made with"},
  };
  const EngineDesign plain_design = fixture_design("strain");
  for (const CitationCase& cc : kStrainTestCitations) {
    SCOPED_TRACE(cc.figure.name);
    const EngineDesign design = strain_test_design({cc.figure});
    for (const Control& c : strain_test_rows(design)) {
      Control expected = strain_test_control(plain_design, c.name);
      if (std::ranges::find(cc.controls, c.name) != cc.controls.end()) {
        expected.pages = cc.figure.pages;
        expected.source = cc.source;
      }
      EXPECT_EQ(c, expected) << c.name;
    }
  }
}

// Each "positions" help names every position from 0 to the row's top.
TEST(StrainTable, PositionHelpsNameEachPosition) {
  const EngineDesign design = fixture_design("strain");
  for (const Control& c : strain_test_rows(design)) {
    if (c.unit != "positions") continue;
    const std::string help = strain_test_help(c);
    const std::string where(c.name);
    EXPECT_TRUE(help.starts_with("positions (0, ")) << where;
    const std::size_t close = help.find("): ");
    ASSERT_NE(close, std::string::npos) << where;
    const std::string list = help.substr(0, close);
    const auto top = static_cast<int>(c.max);
    EXPECT_NE(list.find("; " + std::to_string(top) + ", "), std::string::npos) << where << ": " << list;
    EXPECT_EQ(list.find("; " + std::to_string(top + 1) + ", "), std::string::npos) << where << ": " << list;
  }
}

TEST(StrainTable, WellFormedAndPinned) {
  const EngineDesign design = fixture_design("strain");
  const std::span<const Control> rows = strain_test_rows(design);
  ASSERT_EQ(rows.size(), kStrainTestCount);
  expect_well_formed_table(rows, kStrainTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "12b7a2ade28fc680d1ca6771d295f8042308764b98ddd05b03a8ce154553bcee");

  // With every rule's figure read, and with every one refused, the table
  // holds to the same.
  constexpr std::string_view kStrainTestRuleRows[] = {"voices", "osc2_semitone", "delay_time", "arp_octaves",
                                                      "clock_tempo"};
  const EngineDesign read = strain_test_design({{"maximum polyphony", "8", std::nullopt, {3}},
                                                {"oscillator 2 interval", "-24 ~ +24", std::nullopt, {7}},
                                                {"maximum delay time", "500 ms", std::nullopt, {16}},
                                                {"arpeggiator octave range", "1 to 3", std::nullopt, {18}},
                                                {"clock tempo range", "40 to 240", std::nullopt, {18}}});
  expect_well_formed_table(strain_test_rows(read), kStrainTestLeadIn, kStrainTestRuleRows);
  const EngineDesign refused = strain_test_design({{"maximum polyphony", "-8", std::nullopt, {3}},
                                                   {"oscillator 2 interval", strain_test_huge("-"), std::nullopt, {7}},
                                                   {"maximum delay time", "0.5 s", std::nullopt, {16}},
                                                   {"arpeggiator octave range", "3", std::nullopt, {18}},
                                                   {"clock tempo range", strain_test_huge("40 to "), std::nullopt,
                                                    {18}}});
  expect_well_formed_table(strain_test_rows(refused), kStrainTestLeadIn, kStrainTestRuleRows);
}

}  // namespace
}  // namespace engine
