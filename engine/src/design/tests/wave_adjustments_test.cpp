/*
 * Checks the texts, pages and blocks that the Wave model's adjustments put on a design's
 * components, above all the clock figure that a crystal takes from the manual. Each test builds
 * its design through wave_clock_design, which adds a crystal to a stored fixture and then
 * instantiates it, so the adjustments have already been applied when the design comes back.
 * Expected modelling notes are taken from mixer_stage_note instead of being written out, so a
 * change of those texts does not break the tests. The last test applies the adjustments again and
 * expects the same components.
 */
#include "engine/src/design/wave_adjustments.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/src/tables/tests/wave_values.h"
#include "engine/src/tables/wave.h"
#include "engine/src/tests/design_fixtures.h"

namespace engine {
namespace {

// The builder and the lookups both use this id, so they must agree on it.
constexpr std::string_view kWaveTestCrystal = "X1";

// The Wave fixture with a crystal drawn in its netlist (on a net of its own
// name and, when asked, on a clock net), its manual stating the given values
// and disputes besides the fixture's own, instantiated as the engine does.
EngineDesign wave_clock_design(std::vector<ModelValue> values, std::vector<nlohmann::json> disputes,
                               bool clock_net) {
  test::DesignFixture fixture = test::read_design_fixture("wave_bank");
  IrComponent crystal;
  crystal.id = std::string(kWaveTestCrystal);
  crystal.name = crystal.id;
  crystal.kind = "primitive";
  crystal.label = crystal.id;
  // The tests expect a part with these stereotypes to come out with the kind "clock", although its
  // own kind is only "primitive".
  crystal.stereotypes = {"Crystal", "Clock"};
  IrPort out;
  out.name = "OUT";
  IrPort in;
  in.name = "IN";
  crystal.ports = {out, in};
  fixture.ir.components.push_back(std::move(crystal));
  IrNet xtal;
  xtal.name = "xtal_in";
  // This net is there in every case, yet no expected note mentions it; only the optional
  // "cpu_clock" net is reported as the design's own.
  xtal.members = {{std::string(kWaveTestCrystal), "IN"}};
  fixture.ir.nets.push_back(std::move(xtal));
  if (clock_net) {
    IrNet clock;
    clock.name = "cpu_clock";
    clock.members = {{std::string(kWaveTestCrystal), "OUT"}};
    fixture.ir.nets.push_back(std::move(clock));
  }
  // The values go after the fixture's own and keep their order, which matters because the notes,
  // the summary and the block depend on which value comes first or last.
  for (ModelValue& v : values) fixture.manual.values.push_back(std::move(v));
  for (nlohmann::json& d : disputes) fixture.manual.disputes.push_back(std::move(d));
  return test::instantiate_fixture(std::move(fixture));
}

// The pointer leads into the design's component vector, so it holds only while the design lives
// and that vector is not changed. An unknown id gives null, which callers assert against before
// reading.
const DesignComponent* wave_component(const EngineDesign& design, std::string_view id) {
  for (const DesignComponent& c : design.components) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// A stage kind without notes gives an empty list, so callers can compare or extend the result
// without checking for a value.
std::vector<std::string> wave_notes(StageKind kind) { return mixer_stage_note(kind).value_or(std::vector<std::string>{}); }

struct WaveClockCase {
  std::string_view title;
  std::vector<ModelValue> values;
  std::vector<nlohmann::json> disputes;
  bool clock_net = false;
  std::vector<std::string> notes;
  // Null means that no figure was found, so the modelling notes are just those of the clock kind.
  std::optional<std::string> clock_note;
  // The merged pages of the values used, sorted and without repeats: {9, 3} and {3, 2} give {2, 3,
  // 9}, while the note texts keep each value's pages as stated.
  PageList pages;
  std::optional<std::string> block;
};

TEST(WaveAdjustments, TheClockPartsCarryTheManualsClockFigure) {
  // The middle reading is an object, not a text, and is left out of the expected line, which names
  // only "8 MHz" and "4.9152 MHz".
  const nlohmann::json crystal_dispute = {{"name", "Crystal frequency"},
                                          {"pages", {6}},
                                          {"readings", {"8 MHz", {{"reading", "8.0"}}, "4.9152 MHz"}}};
  // The cases separate rules that are easily confused. Every matching value gets a note, the
  // summary follows the last one, and the block comes from the first whose section is known:
  // "SOUND BOARD" gives none, so "vca & mixer" supplies "vca". In the last case the value named
  // just "clock" is ignored, along with its page 2, and so are the dispute of that name and the
  // bare text "crystal". The padding in " 8" and "MHz\t" is trimmed.
  const std::vector<WaveClockCase> cases{
      {"no clock value: only the dispute's line and the clock net's, pages and block as they were",
       {test::wave_stated_value("filter slope", "24", "dB/oct", {5})},
       {crystal_dispute},
       true,
       {"Crystal frequency is listed among the model's disputes: 8 MHz against 4.9152 MHz",
        "the design's own net for it is cpu_clock"},
       std::nullopt,
       {},
       std::nullopt},
      {"no clock value and no clock net: nothing at all", {}, {}, false, {}, std::nullopt, {}, std::nullopt},
      {"two values: both read in order, the summary from the second, the block from the first",
       {test::wave_stated_value("Crystal", "8", "MHz", {9, 3}, "WAVEFORM GENERATORS, DCO 1"),
        test::wave_stated_value("clock frequency", "16", "MHz", {3, 2}, "VCA", "inferred")},
       {},
       true,
       {"Crystal: 8 MHz (pages 9, 3, stated in the manual's model)",
        "clock frequency: 16 MHz (pages 3, 2, inferred in the manual's model)",
        "the design's own net for it is cpu_clock"},
       "the manual's model states it: clock frequency is 16 MHz on pages 3, 2; the engine reads the figure out of "
       "the model and does not use it, since it has no processor to clock",
       {2, 3, 9},
       "waveform-generators"},
      {"the block comes from the first value that applies to a known block",
       {test::wave_stated_value("crystal", "8", "MHz", {6}, "SOUND BOARD"),
        test::wave_stated_value("crystal oscillator", "8", "MHz", {7}, "vca & mixer")},
       {},
       false,
       {"crystal: 8 MHz (page 6, stated in the manual's model)",
        "crystal oscillator: 8 MHz (page 7, stated in the manual's model)"},
       "the manual's model states it: crystal oscillator is 8 MHz on page 7; the engine reads the figure out of "
       "the model and does not use it, since it has no processor to clock",
       {6, 7},
       "vca"},
      {"8 with the unit MHz",
       {test::wave_stated_value("crystal", "8", "MHz", {6})},
       {},
       false,
       {"crystal: 8 MHz (page 6, stated in the manual's model)"},
       "the manual's model states it: crystal is 8 MHz on page 6; the engine reads the figure out of the model "
       "and does not use it, since it has no processor to clock",
       {6},
       std::nullopt},
      {"8 without a unit",
       {test::wave_stated_value("crystal", "8", std::nullopt, {6})},
       {},
       false,
       {"crystal: 8 (page 6, stated in the manual's model)"},
       "the manual's model states it: crystal is 8 on page 6; the engine reads the figure out of the model and "
       "does not use it, since it has no processor to clock",
       {6},
       std::nullopt},
      {"a value and a dispute: the note names both",
       {test::wave_stated_value("clock", "8", "MHz", {2}),
        test::wave_stated_value("crystal", " 8", "MHz\t", {6, 6}, "WAVEFORM GENERATORS")},
       {crystal_dispute, nlohmann::json{{"name", "clock"}, {"readings", {"2 MHz"}}}, nlohmann::json("crystal")},
       true,
       {"crystal: 8 MHz (pages 6, 6, stated in the manual's model)",
        "Crystal frequency is listed among the model's disputes: 8 MHz against 4.9152 MHz",
        "the design's own net for it is cpu_clock"},
       "the manual's model states it: crystal is 8 MHz on pages 6, 6, and lists the reading among its disputes (8 "
       "MHz against 4.9152 MHz); the engine reads the stated figure out of the model and does not use it, since "
       "it has no processor to clock",
       {6},
       "waveform-generators"},
  };
  for (const WaveClockCase& c : cases) {
    SCOPED_TRACE(std::string(c.title));
    const EngineDesign design = wave_clock_design(c.values, c.disputes, c.clock_net);
    const DesignComponent* crystal = wave_component(design, kWaveTestCrystal);
    ASSERT_NE(crystal, nullptr);
    // This is asserted, not just expected, because the checks below make sense only for a part
    // recognised as a clock.
    ASSERT_EQ(crystal->kind, "clock");
    EXPECT_EQ(crystal->kind_description, "crystal clock (structural)");
    EXPECT_EQ(crystal->notes, c.notes);
    std::vector<std::string> modelling = wave_notes(StageKind::Clock);
    // The figure's summary must stand ahead of the kind's own notes, and the comparison below is
    // sensitive to order.
    if (c.clock_note) modelling.insert(modelling.begin(), *c.clock_note);
    EXPECT_EQ(crystal->modelling_notes, modelling);
    EXPECT_EQ(crystal->pages, c.pages);
    EXPECT_EQ(crystal->block, c.block);
    // The oscillator keeps its own block and pages whatever the clock's.
    const DesignComponent* bank = wave_component(design, "MODEL_WAVE_BANK");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->block, "dco-1");
    EXPECT_EQ(bank->pages, (PageList{4, 7}));
  }
}

TEST(WaveAdjustments, EachStageKindTakesTheModelsTextsAndOtherPartsKeepTheirs) {
  const EngineDesign design =
      wave_clock_design({test::wave_stated_value("crystal", "8", "MHz", {6})}, {}, true);
  // The counts keep the loop from passing on nothing: if no component had the kind "oscillator" or
  // "envelope", the checks in those branches would never run.
  std::size_t oscillators = 0;
  std::size_t envelopes = 0;
  for (const DesignComponent& c : design.components) {
    SCOPED_TRACE(c.id);
    if (c.kind == "oscillator") {
      ++oscillators;
      EXPECT_EQ(c.kind_description, "wavetable oscillator");
      EXPECT_EQ(c.modelling_notes, wave_notes(StageKind::Oscillator));
    } else if (c.kind == "envelope") {
      ++envelopes;
      EXPECT_EQ(c.kind_description, "ADSR envelope");
      EXPECT_EQ(c.modelling_notes, wave_notes(StageKind::Envelope));
    } else if (c.kind == "lfo") {
      EXPECT_EQ(c.kind_description, "low-frequency oscillator");
      EXPECT_EQ(c.modelling_notes, wave_notes(StageKind::Lfo));
    } else if (c.kind == "inert") {
      // Documentary parts are no stage of the model's.
      EXPECT_EQ(c.kind_description, "documentary block");
      // An inert part must not match the notes of any of these kinds, which would mean that it had
      // been taken for a stage.
      for (const StageKind kind : {StageKind::Oscillator, StageKind::Filter, StageKind::Envelope, StageKind::Lfo,
                                   StageKind::Amplifier, StageKind::Mixer, StageKind::Clock}) {
        EXPECT_NE(c.modelling_notes, wave_notes(kind));
      }
    }
    if (c.kind != "clock") {
      // The crystal's figure belongs on the clock alone. The value is named in lower case, so a
      // note copied to another part would contain this very text.
      for (const std::string& note : c.notes) EXPECT_EQ(note.find("crystal"), std::string::npos) << note;
    }
  }
  EXPECT_EQ(oscillators, 1U);
  EXPECT_EQ(envelopes, 2U);
}

TEST(WaveAdjustments, ASecondRunChangesNothingFurther) {
  const std::vector<nlohmann::json> disputes{{{"name", "crystal"}, {"readings", {"8 MHz", "4 MHz"}}}};
  EngineDesign design = wave_clock_design(
      {test::wave_stated_value("crystal", "8", "MHz", {6}, "VCA"),
       test::wave_stated_value("clock frequency", "8", "MHz", {3})},
      disputes, true);
  // The next call changes the design in place, so the state after the first run has to be copied
  // beforehand.
  const std::vector<DesignComponent> once = design.components;
  wave_adjustments(design);
  // The loop indexes both lists in parallel, so a difference in length has to end the test here.
  ASSERT_EQ(design.components.size(), once.size());
  for (std::size_t i = 0; i < once.size(); ++i) {
    const DesignComponent& a = once[i];
    const DesignComponent& b = design.components[i];
    SCOPED_TRACE(a.id);
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.kind, a.kind);
    EXPECT_EQ(b.kind_description, a.kind_description);
    // Notes and modelling notes are the fields where a repeated run would show most easily, as a
    // line added twice.
    EXPECT_EQ(b.notes, a.notes);
    EXPECT_EQ(b.modelling_notes, a.modelling_notes);
    EXPECT_EQ(b.pages, a.pages);
    EXPECT_EQ(b.block, a.block);
    EXPECT_EQ(b.nets, a.nets);
  }
  // The clock note stands once, ahead of the model's clock note.
  const DesignComponent* crystal = wave_component(design, kWaveTestCrystal);
  ASSERT_NE(crystal, nullptr);
  // The one extra entry is the summary of the figure. Two values match here, yet they share a
  // single summary, and a second insertion would make the difference 2.
  EXPECT_EQ(crystal->modelling_notes.size(), wave_notes(StageKind::Clock).size() + 1);
}

}  // namespace
}  // namespace engine
