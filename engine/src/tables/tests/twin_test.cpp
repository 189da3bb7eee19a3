#include "engine/src/tables/twin.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/owns_control.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/stated_record.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using test::controls_from;
using test::fixture_design;
using test::stated_record;

constexpr std::string_view kTwinTestLeadIn =
    "the engine's own: the manual model lists the span of this front-panel control among its unknowns (pages 13, "
    "17, 18, 21, 29), so its range and starting value are modelled";
constexpr std::string_view kTwinTestDesignLeadIn =
    "the design's own: the service manual states no such stage (p.18 names a chorus and no other effect or "
    "performance function), the Twin's panel draws it and the engine realises it, so its range and starting "
    "value are modelled";
constexpr auto kTwinTestDesignsOwn = std::to_array<std::string_view>(
    {"fx_mix", "delay_on", "reverb_on", "glide_time", "delay_time", "split_point", "delay_level", "reverb_level",
     "delay_feedback"});

constexpr std::string_view kTwinMgDcoHelp =
    "the modulation generator's intensity to the oscillators, a four-bit step 0 to 15 (the joystick's +Y, pp.14, "
    "15): at fifteen the pitch swings a semitone either way, the size of a step the engine's own";
constexpr std::string_view kTwinMgVcfHelp =
    "the modulation generator's intensity to the filter, a four-bit step 0 to 15 (the joystick's -Y, pp.14, 15, "
    "18): at fifteen the cutoff swings two octaves either way, the size of a step the engine's own";
constexpr std::string_view kTwinDco1WaveHelp =
    "positions (0, addition; 1, division): the lower group's waveform, the sum of the feet in the ratio 1=1=1=1, "
    "or in the ratio 1=1/2=1/4=1/8, whose partials fall as 1/n (p.18)";
constexpr std::string_view kTwinManualsHead = "the manual's: the model states ";
constexpr std::string_view kTwinManualsMiddle =
    ", so the span of this control is read from it; everything the model does not state about it is the "
    "engine's own; ";

// The Twin fixture's design, its table run again over `figures` as the
// design binding runs it over the manual's.
EngineDesign twin_design(std::vector<StatedFigure> figures = {}) {
  EngineDesign design = fixture_design("twin");
  design.figures = std::move(figures);
  twin_controls(design.controls.edit(), design.figures);
  return design;
}

std::span<const Control> twin_table(const EngineDesign& design) {
  return controls_from(design, "volume", kTwinTableSize);
}

Control twin_row(std::string_view name, std::string label, std::string unit, double min, double max,
                 double start, std::string note, std::string source) {
  Control c;
  c.name = name;
  c.label = std::move(label);
  c.unit = std::move(unit);
  c.min = min;
  c.max = max;
  c.default_value = start;
  c.note = std::move(note);
  c.source = std::move(source);
  return c;
}

TEST(TwinTable, PlacesPanelEnvelopeFilterAndEffectRowsOnce) {
  const EngineDesign design = twin_design();
  ASSERT_TRUE(test::feature_on(design, "twin"));
  const std::span<const Control> table = twin_table(design);
  ASSERT_EQ(table.size(), 54u);
  EXPECT_EQ(table.front().name, "volume");
  EXPECT_EQ(table[23].name, "dco2_level");
  EXPECT_EQ(table[24].name, "deg1_attack");
  EXPECT_EQ(table[30].name, "deg2_attack");
  EXPECT_EQ(table[41].name, "deg3_release");
  EXPECT_EQ(table[42].name, "cutoff");
  EXPECT_EQ(table[47].name, "reverb_on");
  EXPECT_EQ(table.back().name, "fx_mix");
  EXPECT_EQ(&table.back(), &design.controls.back());
  // The binding runs the table and this design runs it once more: each
  // name stays once.
  for (const Control& c : table) {
    EXPECT_EQ(std::ranges::count(design.controls, c.name, &Control::name), 1) << c.name;
  }
}

TEST(TwinTable, IsWellFormedAndPinned) {
  const EngineDesign design = fixture_design("twin");
  const std::span<const Control> table = twin_table(design);
  ASSERT_EQ(table.size(), kTwinTableSize);
  test::expect_well_formed_table(table, kTwinTestLeadIn, kTwinTestDesignsOwn);
  for (const std::string_view name : kTwinTestDesignsOwn) {
    const Control* c = find_control(table, name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_TRUE(c->note.starts_with(std::string(kTwinTestDesignLeadIn) + "; ")) << name;
  }
  EXPECT_EQ(test::control_list_digest(table),
            "aae1e37987f82bba7700ae1a3b98ee68911212fefc55147859567b0f73799ece");
}

TEST(TwinTable, OwnsExactlyItsRows) {
  const EngineDesign design = fixture_design("twin");
  test::expect_owns_exactly(design.controls, twin_table(design), twin_owns_control);
}

// The modulation resolution's bits set the top step of both modulation
// intensities; a figure without a finite number counts as none.
TEST(TwinTable, ModulationResolutionSetsTheTopStep) {
  struct Case {
    std::string what;
    std::vector<StatedFigure> figures;
    double max;
    PageList pages;
    std::string cited;      // as the source cites the figures; empty when none is found
    std::string mentioned;  // as the note names them
    std::string pages_text;
  };
  const std::string huge = "1" + std::string(399, '0');
  const std::vector<Case> cases{
      {"3 bits", {stated_record("Modulation resolution", "3 bits", {15}, "joystick")}, 7, {15},
       "Modulation resolution = 3 bits", "Modulation resolution 3 bits", "page(s) 15"},
      {"half a bit rounds away", {stated_record("Modulation resolution", "3.5 bits", {15}, "joystick")}, 15, {15},
       "Modulation resolution = 3.5 bits", "Modulation resolution 3.5 bits", "page(s) 15"},
      {"12 bits is beyond 8", {stated_record("Modulation resolution", "12 bits", {14}, "joystick")}, 15, {14},
       "Modulation resolution = 12 bits", "Modulation resolution 12 bits", "page(s) 14"},
      {"400 digits is no number", {stated_record("Modulation resolution", huge, {15}, "joystick")}, 15, {15},
       "Modulation resolution = " + huge, "Modulation resolution " + huge, "page(s) 15"},
      {"a later finite figure decides",
       {stated_record("Modulation resolution", huge, {15}, "joystick"),
        stated_record("modulation resolution (X)", "2 bits", {15, 14}, "joystick")},
       3, {14, 15}, "Modulation resolution = " + huge + "; modulation resolution (X) = 2 bits",
       "Modulation resolution " + huge + "; modulation resolution (X) 2 bits", "page(s) 14, 15"},
      {"a figure of another name", {stated_record("Modulation depth", "3 bits", {15}, "joystick")}, 15, {}, "",
       "", ""},
      {"no figure", {}, 15, {}, "", "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const EngineDesign design = twin_design(k.figures);
    for (const auto& [name, label, help] : {std::tuple{"mg_dco", "MODULATION TO PITCH", kTwinMgDcoHelp},
                                            std::tuple{"mg_vcf", "MODULATION TO FILTER", kTwinMgVcfHelp}}) {
      Control expected =
          twin_row(name, label, "steps", 0, k.max, 0, std::string(kTwinTestLeadIn) + "; " + std::string(help),
                   "the manual model states no modulation resolution among its values or behaviours, so the span "
                   "of " + std::string(label) + " is the engine's own");
      if (!k.cited.empty()) {
        expected.pages = k.pages;
        expected.source =
            "the manual model states the joystick's modulation resolution: " + k.cited + " (" + k.pages_text + ")";
        expected.note = std::string(kTwinManualsHead) + "the joystick's modulation resolution (" + k.mentioned +
                        ")" + std::string(kTwinManualsMiddle) + std::string(help);
        expected.range_from_manual = true;
      }
      const Control* c = find_control(twin_table(design), name);
      ASSERT_NE(c, nullptr) << name;
      EXPECT_EQ(*c, expected) << name;
    }
  }
}

// Both waveform keys must find figures before the wave rows cite the
// manual; the slope row needs its one.
TEST(TwinTable, StatedFunctionsNeedEveryKey) {
  const std::string dco1_none =
      "the manual model states no addition waveform ratio or division waveform ratio among its values or "
      "behaviours, so the span of DCO 1 WAVE is the engine's own";
  const Control plain = twin_row("dco1_wave", "DCO 1 WAVE", "positions", 0, 1, 0,
                                 std::string(kTwinTestLeadIn) + "; " + std::string(kTwinDco1WaveHelp), dco1_none);
  Control both = plain;
  both.pages = {3, 4, 18};
  both.source =
      "the manual model states the two waveforms the waveform synthesis circuit makes: Addition waveform ratio = "
      "1=1=1=1; Division waveform ratio = 1=1/2=1/4=1/8 (page(s) 3, 4, 18)";
  both.note = std::string(kTwinManualsHead) +
              "the two waveforms the waveform synthesis circuit makes (Addition waveform ratio 1=1=1=1; Division "
              "waveform ratio 1=1/2=1/4=1/8)" +
              std::string(kTwinManualsMiddle) + std::string(kTwinDco1WaveHelp);
  both.range_from_manual = true;
  const StatedFigure addition = stated_record("Addition waveform ratio", "1=1=1=1", {18, 4}, "waveforms");
  const StatedFigure division = stated_record("Division waveform ratio", "1=1/2=1/4=1/8", {3, 18}, "waveforms");

  struct Case {
    std::string_view what;
    std::vector<StatedFigure> figures;
    Control expected;
  };
  const std::vector<Case> cases{
      {"addition alone", {addition}, plain},
      {"division alone", {division}, plain},
      {"both", {addition, division}, both},
      {"both, one repeated", {addition, division, addition}, both},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.what));
    const EngineDesign design = twin_design(k.figures);
    const Control* c = find_control(twin_table(design), "dco1_wave");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(*c, k.expected);
  }
}

// A made-with row keeps its own span and note and cites the first figure
// its key finds.
TEST(TwinTable, MadeWithRowsCiteTheirFigure) {
  const EngineDesign design = twin_design({
      stated_record("Keyboard key count", "61 keys", {29, 5, 29}, "keyboard"),
      stated_record("keyboard key count (spare)", "49 keys", {7}, "keyboard"),
  });
  const Control* split = find_control(twin_table(design), "split_point");
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->pages, (PageList{5, 29}));
  EXPECT_EQ(split->source,
            "the engine's own range; the manual model states Keyboard key count = 61 keys (page(s) 5, 29), which "
            "this control is made with");
  EXPECT_TRUE(split->note.starts_with(std::string(kTwinTestDesignLeadIn) + "; the key at and above which"));
  EXPECT_EQ(split->min, 36);
  EXPECT_EQ(split->max, 96);
  EXPECT_FALSE(split->range_from_manual);

  const Control* key_mode = find_control(twin_table(design), "key_mode");
  ASSERT_NE(key_mode, nullptr);
  EXPECT_EQ(key_mode->source, "no KEY MODE found in the manual model");
  EXPECT_TRUE(key_mode->pages.empty());

  // One page is written the same way as several.
  const EngineDesign one_page = twin_design({stated_record("Keyboard key count", "61 keys", {14}, "keyboard")});
  const Control* cited = find_control(twin_table(one_page), "split_point");
  ASSERT_NE(cited, nullptr);
  EXPECT_EQ(cited->source,
            "the engine's own range; the manual model states Keyboard key count = 61 keys (page(s) 14), which this "
            "control is made with");
}

TEST(TwinTable, EdgeRowsAreExact) {
  const EngineDesign design = fixture_design("twin");
  const std::span<const Control> table = twin_table(design);
  const std::vector<Control> expected{
      twin_row("deg3_break", "DEG3 BREAKPOINT", "0 to 1", 0, 1, 0,
               std::string(kTwinTestLeadIn) +
                   "; DEG3 serves the filter's cutoff, by the EG intensity (the net the IR draws from DEG3 to the CV "
                   "circuit and the filter's log input, p.18): the breakpoint stage, the level the decay falls to, "
                   "as a fraction of the way from the sustain up to the peak: at nothing it is the sustain, so the "
                   "envelope is an ADSR; the model names the stage (attack, decay, breakpoint, slope, sustain, "
                   "release: pp.13, 29) and lists the time and level ranges among its unknowns",
               "no DEG3 BREAKPOINT found in the manual model"),
      twin_row("glide_time", "GLIDE TIME", "s", 0, 2, 0,
               std::string(kTwinTestDesignLeadIn) +
                   "; the time a key's pitch takes to arrive from the key before it, evenly in pitch; nothing is no "
                   "glide",
               "no GLIDE TIME found in the manual model"),
  };
  for (const Control& row : expected) {
    const Control* c = find_control(table, row.name);
    ASSERT_NE(c, nullptr) << row.name;
    EXPECT_EQ(*c, row) << row.name;
  }
  // Each generator says what it serves ahead of its stage.
  for (const auto& [name, head] : {std::pair{"deg1_attack", "DEG1 serves the lower group's amplitude"},
                                   std::pair{"deg2_sustain", "DEG2 serves the upper group's amplitude"}}) {
    const Control* c = find_control(table, name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_TRUE(c->note.starts_with(std::string(kTwinTestLeadIn) + "; " + head)) << c->note;
  }
}

}  // namespace
}  // namespace engine
