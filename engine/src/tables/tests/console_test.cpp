#include "engine/src/tables/console.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/owns_control.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kConsoleTestCount = 254;

constexpr std::string_view kConsoleTestPanelLeadIn =
    "the engine's own: the design's own surface states the span, and the service notes state none for the "
    "front panel, so the starting value is the data sheet's printed default";
constexpr std::string_view kConsoleTestVoiceLeadIn =
    "the engine's own: the service notes describe this voice's card in a sentence and state no span for its "
    "front-panel control, so its range and starting value are modelled";

// The table's rows from its first on; one more than it holds is asked for,
// so a longer table shows.
std::span<const Control> console_table(const EngineDesign& design) {
  return test::controls_from(design, "voice_level", kConsoleTestCount + 1);
}

TEST(ConsoleTable, HoldsThePanelTheVoicesTheTempoThenTheStepsAtTheEnd) {
  const EngineDesign design = test::fixture_design("console");
  const auto rows = console_table(design);
  ASSERT_EQ(rows.size(), kConsoleTestCount);
  EXPECT_EQ(&rows.back(), &design.controls.back()) << "the table's rows end the list";

  const std::vector<std::pair<std::size_t, std::string_view>> marks{
      {0, "voice_level"},  {4, "voice"},          {12, "program"},        {13, "bass_level"},
      {14, "bass_pitch"},  {15, "bass_decay"},    {16, "bass_noise"},     {17, "snare_level"},
      {60, "clave_noise"}, {61, "tempo"},         {62, "bass_step_1"},    {77, "bass_step_16"},
      {78, "snare_step_1"}, {238, "clave_step_1"}, {253, "clave_step_16"},
  };
  for (const auto& [at, name] : marks) EXPECT_EQ(rows[at].name, name) << at;

  const auto panel = std::to_array<std::string_view>(
      {"voice_level", "voice_pitch", "voice_decay", "voice_noise", "voice", "kit_snap", "kit_tune", "kit_hold",
       "out_mix", "pattern_hold", "pattern_fill", "pad_strike", "program"});
  for (std::size_t i = 0; i < panel.size(); ++i) EXPECT_EQ(rows[i].name, panel[i]) << i;
}

TEST(ConsoleTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = test::fixture_design("console");
  const auto rows = console_table(design);
  ASSERT_EQ(rows.size(), kConsoleTestCount);
  // Only the panel rows open with the panel's lead-in; the voice rows have
  // their own, and the tempo and step rows compose their notes whole.
  std::vector<std::string_view> composed;
  for (const Control& c : rows.subspan(13)) composed.push_back(c.name);
  test::expect_well_formed_table(rows, kConsoleTestPanelLeadIn, composed);
  test::expect_well_formed_table(rows.subspan(13, 48), kConsoleTestVoiceLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "ae5de1b60896f344e007f4c831022cff4d46e9886b1fc93781e9360f18dc8242");
}

struct ConsoleRowCase {
  std::string_view name;
  std::string_view label;
  std::string_view unit;
  double min;
  double max;
  double default_value;
  std::string_view source;
  std::string note;
};

// Every field of the rows the edge cases below name.
TEST(ConsoleTable, NamedRowsCarryTheirFiguresAndTextsExactly) {
  const std::vector<ConsoleRowCase> cases{
      {"bass_level", "BASS DRUM LEVEL", "0 to 1", 0, 1, 0.62, "no bass drum level found in the manual model",
       std::string(kConsoleTestVoiceLeadIn) +
           "; the voice's share of full at the mix: the front-panel fader the card's output is carried to, and "
           "the engine's own figure"},
      {"hat_decay", "HI HAT DECAY", "s", 0.02, 2, 0.09, "no hi hat decay found in the manual model",
       std::string(kConsoleTestVoiceLeadIn) +
           "; the time the voice's own card takes to fall to a thousandth of its peak: the decay capacitor the "
           "card's output closes on, and the engine's own figure"},
      {"tom1_pitch", "TOM 1 PITCH", "semitones", -24, 24, 0, "no tom 1 pitch found in the manual model",
       std::string(kConsoleTestVoiceLeadIn) +
           "; the voice's pitch against its own: the card's T1, the rate the stored waveform is clocked out of "
           "the EPROM at, so the knob scales the whole waveform and the sound rises and shortens together"},
      {"clap_noise", "CLAP NOISE", "0 to 1", 0, 1, 0.45, "no clap noise found in the manual model",
       std::string(kConsoleTestVoiceLeadIn) +
           "; the share of the voice's signal that is the card's own noise source rather than the stored "
           "waveform, and the engine's own figure"},
      {"bass_step_16", "BD STEP 16", "positions", 0, 1, 0, "no pattern found in the manual model",
       "positions (0, Off; 1, On): step 16 of the bass drum lane, struck when the lanes run and the clock "
       "passes it"},
      {"clave_step_1", "CL STEP 1", "positions", 0, 1, 0, "no pattern found in the manual model",
       "positions (0, Off; 1, On): step 1 of the clave lane, struck when the lanes run and the clock passes "
       "it"},
      {"hat_step_9", "HH STEP 9", "positions", 0, 1, 0, "no pattern found in the manual model",
       "positions (0, Off; 1, On): step 9 of the hi hat lane, struck when the lanes run and the clock passes "
       "it"},
      {"tempo", "TEMPO", "BPM", 40, 240, 120, "no tempo found in the manual model",
       "the engine's own: the tempo the panel's Start steps the twelve lanes at, in beats a minute, 40 to 240; "
       "a host's clock gives its own tempo while it plays"},
      {"pad_strike", "STRIKE", "positions", 0, 12, 0, "no STRIKE found in the manual model",
       std::string(kConsoleTestPanelLeadIn) +
           "; positions (0 to 12): the pad the panel has struck, 0 for none \u2014 setting it to a voice's "
           "number strikes that voice once, at its own note, and the panel lets it go to 0. A host whose editor "
           "cannot send a note to the instrument (a plug-in) strikes a pad by setting this control; the "
           "instrument's own editor strikes a pad by sending the voice's note itself"},
      {"voice", "VOICE", "positions", 1, 12, 2, "no VOICE found in the manual model",
       std::string(kConsoleTestPanelLeadIn) +
           "; positions (1 to 12): the voice the panel is editing \u2014 the twelve pads of the console, in the "
           "machine's own order, and the snare to begin with, which is the voice the drawing's own chip names. "
           "The matrix's cells move it, and the four sliders edit the voice it names"},
      {"kit_hold", "HOLD", "s", 0.05, 2, 0.5, "no HOLD found in the manual model",
       std::string(kConsoleTestPanelLeadIn) +
           "; how long the kit rings: the kit's nominal ring time, which every voice's own decay is scaled "
           "against, so the knob turns the whole kit's length together while each voice keeps its proportion; "
           "the data sheet prints its default at 500 ms, and at that start it leaves the kit where it is"},
  };
  const EngineDesign design = test::fixture_design("console");
  for (const ConsoleRowCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const Control* control = find_control(design.controls, c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->label, c.label);
    EXPECT_EQ(control->unit, c.unit);
    EXPECT_EQ(control->min, c.min);
    EXPECT_EQ(control->max, c.max);
    EXPECT_EQ(control->default_value, c.default_value);
    EXPECT_TRUE(control->pages.empty());
    EXPECT_EQ(control->source, c.source);
    EXPECT_EQ(control->note, c.note);
    EXPECT_FALSE(control->range_from_manual);
    EXPECT_FALSE(control->default_from_manual);
  }
}

// The design of the console fixture whose manual also states a tempo.
EngineDesign console_design_stating_tempo(std::string value) {
  test::DesignFixture fixture = test::read_design_fixture("console");
  ModelValue tempo;
  tempo.name = "tempo";
  tempo.value = std::move(value);
  tempo.unit = "BPM";
  tempo.pages = {9};
  fixture.manual.values.push_back(std::move(tempo));
  return test::instantiate_fixture(std::move(fixture));
}

bool console_tempo_is_the_tables_alone(const EngineDesign& design) {
  const Control* tempo = find_control(design.controls, "tempo");
  return std::ranges::count(design.controls, "tempo"sv, &Control::name) == 1 && tempo != nullptr &&
         tempo->min == 40 && tempo->max == 240 && tempo->default_value == 120 &&
         tempo->source == "no tempo found in the manual model";
}

TEST(ConsoleTable, EdgeCases) {
  struct EdgeCase {
    std::string_view what;
    std::function<bool()> holds;
  };
  const std::vector<EdgeCase> cases{
      {"the composed name bass_level interned twice is one stored text, the table's row's own",
       [] {
         EngineDesign design = test::fixture_design("console");
         const std::string composed = std::string("bass") + "_" + "level";
         const std::string_view first = console_id_table(composed);
         const std::string_view second = console_id_table("bass_level");
         const char* row = find_control(design.controls, "bass_level")->name.data();
         console_controls(design.controls.edit());
         return first.data() == second.data() && first == "bass_level" && row == first.data() &&
                find_control(design.controls, "bass_level")->name.data() == first.data();
       }},
      {"the 254 names are distinct",
       [] {
         const EngineDesign design = test::fixture_design("console");
         std::set<std::string_view> names;
         for (const Control& c : console_table(design)) names.insert(c.name);
         return names.size() == kConsoleTestCount;
       }},
      {"bass_step_16 and clave_step_1 both appear",
       [] {
         const EngineDesign design = test::fixture_design("console");
         const auto rows = console_table(design);
         return find_control(rows, "bass_step_16") != nullptr && find_control(rows, "clave_step_1") != nullptr;
       }},
      {"STRIKE has 13 positions, 0 to 12",
       [] {
         const EngineDesign design = test::fixture_design("console");
         const Control* strike = find_control(design.controls, "pad_strike");
         return strike != nullptr && strike->label == "STRIKE" && strike->unit == "positions" &&
                strike->min == 0 && strike->max == 12 && strike->max - strike->min + 1 == 13;
       }},
      {"a tempo the manual states gives way to the Console's tempo row",
       [] { return console_tempo_is_the_tables_alone(console_design_stating_tempo("60 ~ 200")); }},
      {"a tempo stated with 400 digits gives way to the Console's tempo row",
       [] {
         return console_tempo_is_the_tables_alone(
             console_design_stating_tempo(std::string(400, '9') + " ~ " + std::string(400, '9')));
       }},
      {"a tempo already in the list ends as the Console's tempo row only, at the table's place",
       [] {
         EngineDesign design = test::fixture_design("console");
         design.controls.insert(design.controls.begin(),
                                Control::make("the manual", "tempo", "TEMPO", 30, 300, 90, "BPM", "a knob"));
         console_controls(design.controls.edit());
         const auto rows = console_table(design);
         return console_tempo_is_the_tables_alone(design) && rows.size() == kConsoleTestCount &&
                rows[61].name == "tempo";
       }},
  };
  for (const EdgeCase& c : cases) EXPECT_TRUE(c.holds()) << c.what;
}

// A second run replaces the first: one copy of every row, in the same
// order, the same texts.
TEST(ConsoleTable, RunsTwiceToOneCopy) {
  EngineDesign design = test::fixture_design("console");
  const auto table = console_table(design);
  const std::vector<Control> first(table.begin(), table.end());
  const std::size_t before = design.controls.size();
  console_controls(design.controls.edit());
  EXPECT_EQ(design.controls.size(), before);
  EXPECT_TRUE(std::ranges::equal(console_table(design), first));
}

// The predicate's vocabulary is the table's: over the instantiated design it
// owns a control exactly when the table made it, and its fixed names are the
// panel's and the tempo.
TEST(ConsoleTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = test::fixture_design("console");
  const auto rows = console_table(design);
  ASSERT_EQ(rows.size(), kConsoleTestCount);
  for (const Control& c : design.controls) {
    const bool made = std::ranges::find(rows, c.name, &Control::name) != rows.end();
    EXPECT_EQ(console_owns_control(c.name), made) << c.name;
  }
  for (const std::string_view fixed :
       {"voice"sv, "tempo"sv, "out_mix"sv, "program"sv, "kit_snap"sv, "kit_tune"sv, "kit_hold"sv, "pad_strike"sv,
        "voice_level"sv, "voice_pitch"sv, "voice_decay"sv, "voice_noise"sv, "pattern_hold"sv, "pattern_fill"sv}) {
    EXPECT_TRUE(console_owns_control(fixed)) << fixed;
  }
  for (const std::string_view near :
       {"clave_step_0"sv, "clave_step_17"sv, "bass_step_"sv, "bass_step"sv, "bass_step_-1"sv, "kick_level"sv,
        "tom4_decay"sv, "bass_tune"sv, "bass_level_"sv, "Tempo"sv, "BASS_LEVEL"sv, "voice_"sv, "bd_step_1"sv,
        "tuning"sv, "volume"sv}) {
    EXPECT_FALSE(console_owns_control(near)) << near;
  }
}

}  // namespace
}  // namespace engine
