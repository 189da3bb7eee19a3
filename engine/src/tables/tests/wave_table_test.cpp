#include "engine/src/tables/wave.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"
#include "engine/src/tables/tests/wave_values.h"

namespace engine {
namespace {

using test::controls_from;
using test::expect_well_formed_table;

constexpr std::string_view kWaveTestLeadIn =
    "the engine's own: the manual model lists the span and the function of this panel control among its "
    "unknowns, so its range and starting value are modelled (the starting value is the patch the drawing is "
    "drawn at)";
constexpr std::string_view kWaveTestStageTime = "the time the stage takes (1 ms to 20 s, the engine's own span)";
constexpr std::string_view kWaveTestSlopeHelp =
    "positions (0, 12 dB; 1, 24 dB): the low-pass after two poles or after four";
constexpr std::size_t kWaveTestCount = 37;

// The Wave fixture with the given values stated by its manual, instantiated
// as the engine does (both of the table's steps run).
EngineDesign wave_test_design(std::vector<ModelValue> values = {}, std::vector<ModelParameter> parameters = {}) {
  test::DesignFixture fixture = test::read_design_fixture("wave_bank");
  for (ModelValue& v : values) fixture.manual.values.push_back(std::move(v));
  if (!parameters.empty()) {
    ModelBehaviour behaviour;
    behaviour.id = "voice-behaviour";
    behaviour.parameters = std::move(parameters);
    fixture.manual.behaviours.push_back(std::move(behaviour));
  }
  return test::instantiate_fixture(std::move(fixture));
}

std::vector<Control> wave_test_table(const EngineDesign& design) {
  const auto rows = controls_from(design, "wave_pos", kWaveTestCount);
  return {rows.begin(), rows.end()};
}

// All three figures the table cites, the slope the starting position's.
std::vector<ModelValue> wave_test_all_stated() {
  return {test::wave_stated_value("filter slope", "24", "dB/oct", {5, 9}),
          test::wave_stated_value("Waveform generator count", "3", std::nullopt, {4}, "WAVEFORM GENERATORS"),
          test::wave_stated_value("CV amplifier count", "4", std::nullopt, {5, 7}, "ANALOG MIXER")};
}

TEST(WaveTable, ThirtySevenControlsInTableOrderAtTheEndOfTheList) {
  const EngineDesign design = wave_test_design();
  const std::vector<Control> table = wave_test_table(design);
  ASSERT_EQ(table.size(), kWaveTestCount);
  EXPECT_EQ(table.front().name, "wave_pos");
  EXPECT_EQ(table.back().name, "pan");
  EXPECT_EQ(design.controls.back().name, "pan");
  const auto names = wave_control_names();
  for (std::size_t i = 0; i < kWaveTestCount; ++i) EXPECT_EQ(table[i].name, names[i]) << i;
  expect_well_formed_table(table, kWaveTestLeadIn);
  expect_well_formed_table(wave_test_table(wave_test_design(wave_test_all_stated())), kWaveTestLeadIn);
  EXPECT_EQ(test::control_list_digest(table), "ca876103741fa2aa5cb4110abb744e09db756b3dafd642d35d2343b9275191bc");
}

TEST(WaveTable, ASecondRunLeavesEachNameOnceWhereItRanLast) {
  EngineDesign design = wave_test_design(wave_test_all_stated());
  const std::vector<Control> before = design.controls;
  wave_controls(design.controls.edit(), design.manual);
  EXPECT_EQ(design.controls, before);
  for (const std::string_view name : wave_control_names()) {
    EXPECT_EQ(std::ranges::count(design.controls, name, &Control::name), 1) << name;
  }
}

struct WaveTableEdge {
  std::string_view title;
  std::vector<ModelValue> values;
  std::vector<ModelParameter> parameters;
  std::string_view row;  // empty: every row of the table
  std::optional<bool> default_from_manual;
  std::vector<std::string_view> note_has;
  std::vector<std::string_view> note_lacks;
};

TEST(WaveTable, EdgeCases) {
  const std::string too_large = "1" + std::string(400, '0') + " dB";
  const std::vector<WaveTableEdge> cases{
      {"none of the three values: every row is the engine's own", {}, {}, "", false, {}, {}},
      {"a stated 24 dB/oct is the starting position's slope",
       {test::wave_stated_value("filter slope", "24 dB/oct", std::nullopt, {5})},
       {},
       "filter_slope",
       true,
       {"the starting position 1 (24 dB) is the manual's figure, 24 dB/oct  on page(s) 5"},
       {}},
      {"a stated 12 dB is not, and the note says the start is the engine's",
       {test::wave_stated_value("filter slope", "12", "dB", {5})},
       {},
       "filter_slope",
       false,
       {"the manual's figure is 12 dB on page(s) 5", "the starting position 1 (24 dB) is the engine's own"},
       {"is the manual's figure"}},
      {"a slope a little off 24 dB still counts as the start's",
       {test::wave_stated_value("Filter-Slope", "23.6", "dB/oct", {5})},
       {},
       "filter_slope",
       true,
       {"is the manual's figure, 23.6 dB/oct"},
       {}},
      {"a slope stating no number is taken for the start's",
       {test::wave_stated_value("filter slope", "steep", std::nullopt, {5})},
       {},
       "filter_slope",
       true,
       {"is the manual's figure, steep"},
       {}},
      {"a slope whose number is not finite states no number",
       {test::wave_stated_value("filter slope", too_large, std::nullopt, {5})},
       {},
       "filter_slope",
       true,
       {"is the manual's figure"},
       {}},
      {"a behaviour's parameter is read when no value names the slope",
       {},
       {{"filter slope", "12", "dB", {6}}},
       "filter_slope",
       false,
       {"the manual's figure is 12 dB on page(s) 6"},
       {}},
      {"the filter envelope's decay carries the stage-time sentence", {}, {}, "envelope2_decay", false,
       {kWaveTestStageTime}, {}},
      {"the wave envelope's release carries it", {}, {}, "wenv_release", false, {kWaveTestStageTime}, {}},
      {"the amplifier's attack carries it", {}, {}, "attack", false, {kWaveTestStageTime}, {}},
      {"the LFO's delay, also in seconds, does not", {}, {}, "lfo_delay", false, {}, {kWaveTestStageTime}},
      {"the glide, also in seconds, does not", {}, {}, "glide", false, {}, {kWaveTestStageTime}},
      {"the sustain, not in seconds, does not", {}, {}, "wenv_sustain", false, {}, {kWaveTestStageTime}},
      {"the table carries the table law", {}, {}, "table", false, {"; the table law (the engine's own"}, {}},
      {"the wave position carries it", {}, {}, "wave_pos", false, {"table 1 is the law synth-ui/microwave draws"},
       {}},
      {"the detune does not", {}, {}, "detune", false, {}, {"the table law"}},
  };
  for (const WaveTableEdge& c : cases) {
    SCOPED_TRACE(std::string(c.title));
    const EngineDesign design = wave_test_design(c.values, c.parameters);
    const std::vector<Control> table = wave_test_table(design);
    ASSERT_EQ(table.size(), kWaveTestCount);
    expect_well_formed_table(table, kWaveTestLeadIn);
    for (const Control& row : table) {
      if (!c.row.empty() && row.name != c.row) continue;
      SCOPED_TRACE(std::string(row.name));
      if (c.row.empty()) {
        EXPECT_EQ(row.source, "no " + row.label + " found in the manual model");
        EXPECT_TRUE(row.pages.empty());
      }
      EXPECT_FALSE(row.range_from_manual);
      if (c.default_from_manual) {
        EXPECT_EQ(row.default_from_manual, *c.default_from_manual);
      }
      for (const std::string_view text : c.note_has) EXPECT_NE(row.note.find(text), std::string::npos) << text;
      for (const std::string_view text : c.note_lacks) EXPECT_EQ(row.note.find(text), std::string::npos) << text;
    }
  }
}

TEST(WaveTable, TheCutoffStartsAtTheDrawnEighteenHundredHertz) {
  const std::vector<Control> table = wave_test_table(wave_test_design());
  const Control* cutoff = find_control(table, "cutoff");
  ASSERT_NE(cutoff, nullptr);
  EXPECT_EQ(cutoff->default_value, 0.6732);
  // On the exponential law of 20 Hz to 16 kHz the help describes.
  EXPECT_NEAR(20.0 * std::pow(16000.0 / 20.0, cutoff->default_value), 1800.0, 1.0);
}

// The rows the edge cases name, every field: each plain row as typed, and
// the cited rows as the plain ones with the manual's pages and texts.
TEST(WaveTable, TheRowsTheManualCitesAndTheEdgeRowsExactly) {
  const std::vector<Control> plain = wave_test_table(wave_test_design());
  const std::vector<ControlRow> plain_rows{
      {"cutoff", "CUTOFF", "0 to 1", 0, 1, 0.6732,
       "the low-pass's cutoff as a position along an exponential span of 20 Hz to 16 kHz (the engine's span, the "
       "manual stating none); 0.6732 is 1.8 kHz, the cutoff the panel is drawn at"},
      {"lfo_delay", "LFO DELAY", "s", 0, 5, 0.18,
       "the time the LFO is held at nothing after a key, then it fades in over the same time again"},
      {"envelope2_decay", "FILTER ENVELOPE DECAY", "s", 0.001, 20, 0.7,
       "the time the filter envelope takes to fall from full to a tenth on its way to the sustain; the time the "
       "stage takes (1 ms to 20 s, the engine's own span)"},
      {"wenv_release", "WAVE ENVELOPE RELEASE", "s", 0.001, 20, 1.2,
       "the time the wave envelope takes to fall to a tenth after the key goes up; the time the stage takes (1 ms "
       "to 20 s, the engine's own span)"},
      {"mix_dco1", "MIX DCO 1", "0 to 1", 0, 1, 0.8, "the first oscillator's share of the mix, on the key"},
      {"mix_dco2", "MIX DCO 2", "0 to 1", 0, 1, 0.6,
       "the second oscillator's share of the mix, detuned by the detune control"},
      {"mix_dco3", "MIX DCO 3 (SUB)", "0 to 1", 0, 1, 0.38,
       "the third oscillator's share of the mix, sounding one octave below the key (the sub the panel draws)"},
      {"noise_level", "MIX NOISE", "0 to 1", 0, 1, 0.06,
       "the white noise's share of the mix (the mixer's fourth amplifier)"},
      {"filter_slope", "SLOPE", "positions", 0, 1, 1, kWaveTestSlopeHelp},
  };
  test::expect_exact_plain_rows(plain, kWaveTestLeadIn, plain_rows);

  const std::vector<Control> stated = wave_test_table(wave_test_design(wave_test_all_stated()));
  Control slope = *find_control(plain, "filter_slope");
  slope.pages = {5, 9};
  slope.source = "the manual model: filter slope 24 dB/oct, page(s) 5, 9";
  slope.note += "; the starting position 1 (24 dB) is the manual's figure, 24 dB/oct on page(s) 5, 9; the 12 dB "
                "position is the engine's own tap after the first two poles";
  slope.default_from_manual = true;
  EXPECT_EQ(*find_control(stated, "filter_slope"), slope);

  const std::vector<Control> twelve =
      wave_test_table(wave_test_design({test::wave_stated_value("filter slope", "12", "dB", {5})}));
  slope = *find_control(plain, "filter_slope");
  slope.pages = {5};
  slope.source = "the manual model: filter slope 12 dB, page(s) 5";
  slope.note += "; the manual's figure is 12 dB on page(s) 5, so the starting position 1 (24 dB) is the engine's "
                "own, as is the 12 dB position, its tap after the first two poles";
  EXPECT_EQ(*find_control(twelve, "filter_slope"), slope);

  for (const std::string_view name : {"mix_dco1", "mix_dco2", "mix_dco3"}) {
    SCOPED_TRACE(std::string(name));
    Control mix = *find_control(plain, name);
    mix.pages = {4};
    mix.source =
        "the manual model names 3 Waveform generator count (WAVEFORM GENERATORS), page(s) 4; the level is the "
        "engine's own";
    EXPECT_EQ(*find_control(stated, name), mix);
  }

  Control noise = *find_control(plain, "noise_level");
  noise.pages = {5, 7};
  noise.source =
      "the manual model names 4 CV amplifier count in the mixer, page(s) 5, 7; the noise level is the engine's own";
  EXPECT_EQ(*find_control(stated, "noise_level"), noise);

  // A count read from a behaviour's parameter applies to nothing.
  const std::vector<Control> parameter =
      wave_test_table(wave_test_design({}, {{"waveform generator count", "3", std::nullopt, {8}}}));
  EXPECT_EQ(find_control(parameter, "mix_dco1")->source,
            "the manual model names 3 waveform generator count (), page(s) 8; the level is the engine's own");
}

}  // namespace
}  // namespace engine
