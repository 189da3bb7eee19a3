#include "engine/src/tables/vector.h"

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

#include "engine/src/design/owns_control.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using test::controls_from;
using test::feature_on;
using test::fixture_design;

constexpr std::string_view kVectorTestLeadIn =
    "the engine's own: the model lists the span of this front-panel control among its unknowns, "
    "so its range and starting value are modelled";

constexpr std::size_t kVectorTestRows = 60;

// The table's rows on a design: from its first row, as many as it has.
std::span<const Control> vector_rows(const EngineDesign& design) {
  return controls_from(design, "osc_a_wave", kVectorTestRows);
}

using VectorBlockEdit = std::function<void(std::vector<ModelBlock>&)>;

// The fixture with its manual blocks edited. A drawn VECTOR voice keeps the
// model chosen where an edit takes away a block the recognition needs.
EngineDesign vector_design_with(const VectorBlockEdit& edit) {
  test::DesignFixture fixture = test::read_design_fixture("vector");
  edit(fixture.manual.blocks);
  IrComponent voice;
  voice.id = "VECTOR_VOICE";
  voice.name = "VECTOR";
  voice.kind = "primitive";
  voice.label = "VECTOR";
  voice.stereotypes = {"Block", "Oscillator"};
  fixture.ir.components.push_back(std::move(voice));
  EngineDesign design = test::instantiate_fixture(std::move(fixture));
  EXPECT_TRUE(feature_on(design, "vector"));
  return design;
}

VectorBlockEdit vector_without(std::string_view id) {
  return [id](std::vector<ModelBlock>& blocks) { std::erase_if(blocks, [&](const ModelBlock& b) { return b.id == id; }); };
}

VectorBlockEdit vector_pages_of(std::string_view id, PageList pages) {
  return [id, pages](std::vector<ModelBlock>& blocks) {
    for (ModelBlock& b : blocks) {
      if (b.id == id) b.pages = pages;
    }
  };
}

VectorBlockEdit vector_adding(std::string id, PageList pages) {
  return [id, pages](std::vector<ModelBlock>& blocks) {
    ModelBlock block;
    block.id = id;
    block.name = "Extra " + id;
    block.pages = pages;
    blocks.push_back(std::move(block));
  };
}

TEST(VectorTable, SixtyRowsInTableOrderOnTheFixture) {
  EngineDesign design = fixture_design("vector");
  ASSERT_TRUE(feature_on(design, "vector"));
  const std::span<const Control> rows = vector_rows(design);
  ASSERT_EQ(rows.size(), kVectorTestRows);
  // The table is the list's end: nothing that ran after it took a row back.
  EXPECT_EQ(&rows.back(), &design.controls.back());

  struct Place {
    std::size_t at;
    std::string_view name;
  };
  // Oscillators, vector rows, x points then y points, LFO, filter, the two
  // envelopes and the output rows.
  const Place places[] = {
      {0, "osc_a_wave"}, {3, "osc_a_level"}, {4, "osc_b_wave"}, {15, "osc_d_level"},
      {16, "vec_x"},     {23, "venv_mode"},  {24, "venv_x1"},   {28, "venv_x5"},
      {29, "venv_y1"},   {33, "venv_y5"},    {34, "lfo_wave"},  {40, "lfo_vec"},
      {41, "vcf_cut"},   {44, "vcf_key"},    {45, "feg_a"},     {48, "feg_r"},
      {49, "aeg_a"},     {52, "aeg_r"},      {53, "volume"},    {59, "voice_mode"},
  };
  for (const Place& p : places) EXPECT_EQ(rows[p.at].name, p.name) << p.at;

  // The manual's own rows of these names give way to the table's.
  for (const std::string_view name : {"tuning", "bend", "volume"}) {
    EXPECT_EQ(std::ranges::count(design.controls, name, &Control::name), 1) << name;
  }
  EXPECT_EQ(find_control(design.controls, "tuning")->label, "MASTER TUNE");

  // A second run leaves one copy of each row, where it stood.
  const std::vector<Control> before = design.controls;
  vector_controls(design.controls.edit(), design.manual);
  EXPECT_EQ(design.controls, before);
}

TEST(VectorTable, WellFormedOnTheFixture) {
  const EngineDesign design = fixture_design("vector");
  const std::span<const Control> rows = vector_rows(design);
  ASSERT_EQ(rows.size(), kVectorTestRows);
  test::expect_well_formed_table(rows, kVectorTestLeadIn);
}

TEST(VectorTable, DigestPinsEveryField) {
  const EngineDesign design = fixture_design("vector");
  EXPECT_EQ(test::control_list_digest(vector_rows(design)),
            "b32697c729874c96428e34018254d041155211e98513d89c240c526eb27d00a8");
}

struct VectorPanelCase {
  std::string_view name;
  std::optional<std::pair<std::string_view, std::string_view>> cited;  // block, label
};

TEST(VectorPanel, NamesCiteTheirBlockAndLabel) {
  using Cite = std::pair<std::string_view, std::string_view>;
  const Cite oscillators{"oscillator-waveform-controls", ""};
  const auto osc = [&](std::string_view label) { return Cite{oscillators.first, label}; };
  const VectorPanelCase cases[] = {
      {"osc_a_wave", osc("WAVE")},
      {"osc_q_wave", osc("WAVE")},  // the letter is not tested
      {"osc_d_coarse", osc("COARSE FREQ")},
      {"osc_b_fine", osc("FINE FREQ")},
      {"osc_a_level", std::nullopt},
      {"osc_a_b_wave", std::nullopt},  // cut at the first "_" after the head
      {"osc_wave", std::nullopt},
      {"tuning", osc("MASTER TUNE")},
      {"mod", Cite{"performance-controls", "MOD WHEEL"}},
      {"bend", Cite{"performance-controls", "PITCH WHEEL"}},
      {"vec_x", Cite{"performance-controls", "JOYSTICK"}},
      {"vec_y", Cite{"performance-controls", "JOYSTICK"}},
      {"vcf_cut", Cite{"filter-controls", "CUTOFF"}},
      {"vcf_res", Cite{"filter-controls", "RES"}},
      {"lfo_rate", Cite{"lfo-modulation-controls", "LFO RATE"}},
      {"venv_rate", Cite{"envelope-controls", "ENV RATE"}},
      {"venv_depth", Cite{"envelope-controls", "ENV AMT"}},
      {"venv_loop", Cite{"programming-step-controls", "LOOP"}},
      {"chorus_on", Cite{"left-chorus", "LEFT CHORUS ON and RIGHT CHORUS ON"}},
      {"venv_hold", std::nullopt},
      {"lfo_depth", std::nullopt},
      {"Tuning", std::nullopt},
      {"vec_x ", std::nullopt},
  };
  const EngineDesign design = fixture_design("vector");
  for (const VectorPanelCase& c : cases) {
    const std::optional<VectorBlockRef> ref = vector_panel_label(c.name);
    ASSERT_EQ(ref.has_value(), c.cited.has_value()) << c.name;
    if (!ref) continue;
    EXPECT_EQ(ref->block_id, c.cited->first) << c.name;
    EXPECT_EQ(ref->function_word, c.cited->second) << c.name;
    // A row of the table cites the same block and label.
    if (const Control* row = find_control(vector_rows(design), c.name)) {
      EXPECT_TRUE(row->source.starts_with("the model's block " + std::string(c.cited->first) +
                                          " names " + std::string(c.cited->second) + " (pages "))
          << row->source;
    }
  }
}

struct VectorCitationCase {
  std::string_view what;
  VectorBlockEdit edit;
  std::string_view name;
  PageList pages;
  std::string_view source;
};

TEST(VectorTable, PanelBlocksGiveThePagesAndSource) {
  const VectorBlockEdit nothing = [](std::vector<ModelBlock>&) {};
  const VectorCitationCase cases[] = {
      {"no right chorus", vector_without("right-chorus"), "chorus_on", {11},
       "the model's block left-chorus names LEFT CHORUS ON and RIGHT CHORUS ON (pages 11); it "
       "states no range for it"},
      {"one right chorus", nothing, "chorus_on", {11, 12},
       "the model's block left-chorus names LEFT CHORUS ON and RIGHT CHORUS ON (pages 11, 12); it "
       "states no range for it"},
      {"two right choruses", vector_adding("right-chorus", {13, 14}), "chorus_on", {11, 12, 13, 14},
       "the model's block left-chorus names LEFT CHORUS ON and RIGHT CHORUS ON (pages 11, 12, 13, "
       "14); it states no range for it"},
      {"a right chorus without a left", vector_without("left-chorus"), "chorus_on", {},
       "no CHORUS ON found in the manual model"},
      {"performance pages 4 and 5", vector_pages_of("performance-controls", {4, 5}), "vec_x", {4, 5},
       "the model's block performance-controls names JOYSTICK (pages 4, 5); it states no range "
       "for it"},
      {"performance pages 4 and 5", vector_pages_of("performance-controls", {4, 5}), "vec_y", {4, 5},
       "the model's block performance-controls names JOYSTICK (pages 4, 5); it states no range "
       "for it"},
      {"no performance block", vector_without("performance-controls"), "vec_x", {},
       "no VECTOR X found in the manual model"},
      {"no performance block", vector_without("performance-controls"), "vec_y", {},
       "no VECTOR Y found in the manual model"},
      {"no performance block", vector_without("performance-controls"), "bend", {},
       "no PITCH WHEEL found in the manual model"},
      // Exact ids only: a block named alike does not stand in.
      {"a near id", vector_adding("performance-controls-2", {7}), "mod", {1, 4},
       "the model's block performance-controls names MOD WHEEL (pages 1, 4); it states no range "
       "for it"},
  };
  for (const VectorCitationCase& c : cases) {
    const EngineDesign design = vector_design_with(c.edit);
    ASSERT_EQ(vector_rows(design).size(), kVectorTestRows) << c.what;
    const Control* row = find_control(vector_rows(design), c.name);
    ASSERT_NE(row, nullptr) << c.what;
    EXPECT_EQ(row->pages, c.pages) << c.what << ": " << c.name;
    EXPECT_EQ(row->source, c.source) << c.what << ": " << c.name;
  }
}

struct VectorEdgeRow {
  std::string_view name;
  std::string_view label;
  std::string_view unit;
  double min;
  double max;
  double default_value;
  PageList pages;
  std::string_view source;
  std::string note;  // after the lead-in and "; "
};

TEST(VectorTable, EdgeRowsExactly) {
  const std::string wave =
      "positions (0, Sine; 1, Triangle; 2, Saw; 3, Square; 4, Pulse 25; 5, Pulse 12; 6, Reed; 7, "
      "Organ; 8, Clarinet; 9, Oboe; 10, Brass; 11, Voice; 12, Choir; 13, Strings; 14, Bell; 15, "
      "Chime; 16, Marimba; 17, Harp; 18, Pluck; 19, Tine; 20, Glass; 21, Digital; 22, Hollow; 23, "
      "Resonant; 24, Sync lead; 25, Formant ee; 26, Buzz; 27, Fifths; 28, Metal; 29, Noise; 30, "
      "Stairs; 31, Spectral): one of the engine's 32 waves, built from harmonic recipes (the model "
      "lists the waveform catalogue among its unknowns); the noise wave is a deterministic loop";
  const std::string filter = "the filter envelope reaches the cutoff by the filter's envelope amount";
  const std::string amp = "the amplifier envelope shapes the loudness";
  const std::string time =
      "the time the stage takes (1 ms to 10 s, the engine's own span; the faders turn by the cube "
      "of their travel, seconds = 10 x position cubed)";
  const std::string decay = "the decay, the time to fall from full to a tenth on its way to the sustain";
  const std::string sustain = "the level it settles at while the key is held";
  const std::string point =
      " (the drawing's path; the model names ENV WAVE FORM and POINT and states no value for them)";
  const auto wave_source = "the model's block oscillator-waveform-controls names WAVE (pages 1, 2); it "
                           "states no range for it";
  const auto joystick = "the model's block performance-controls names JOYSTICK (pages 4, 5); it states "
                        "no range for it";
  const VectorEdgeRow rows[] = {
      {"osc_a_wave", "OSC A WAVE", "positions", 0, 31, 6, {1, 2}, wave_source, "oscillator A's wave, " + wave},
      {"osc_b_wave", "OSC B WAVE", "positions", 0, 31, 20, {1, 2}, wave_source, "oscillator B's wave, " + wave},
      {"osc_c_wave", "OSC C WAVE", "positions", 0, 31, 11, {1, 2}, wave_source, "oscillator C's wave, " + wave},
      {"osc_d_wave", "OSC D WAVE", "positions", 0, 31, 15, {1, 2}, wave_source, "oscillator D's wave, " + wave},
      {"osc_c_coarse", "OSC C COARSE", "semitones", -12, 12, 12, {1, 2},
       "the model's block oscillator-waveform-controls names COARSE FREQ (pages 1, 2); it states no "
       "range for it",
       "oscillator C's coarse tune against the key, an octave either way, in whole semitones"},
      {"osc_b_fine", "OSC B FINE", "cents", -50, 50, 6, {1, 2},
       "the model's block oscillator-waveform-controls names FINE FREQ (pages 1, 2); it states no "
       "range for it",
       "oscillator B's fine tune, half a semitone either way"},
      {"vec_x", "VECTOR X", "0 to 1", 0, 1, 0.62, {4, 5}, joystick,
       "the joystick's position left to right: nothing holds oscillators A and C, one holds B and "
       "D; the engine's law is equal power across the four weights (1-x)y, xy, (1-x)(1-y), x(1-y)"},
      {"vec_y", "VECTOR Y", "0 to 1", 0, 1, 0.38, {4, 5}, joystick,
       "the joystick's position bottom to top: nothing holds oscillators C and D, one holds A and "
       "B, by the same equal-power law"},
      {"venv_x3", "VECTOR POINT 3 X", "0 to 1", 0, 1, 0.85, {},
       "no VECTOR POINT 3 X found in the manual model", "the vector envelope's point 3, across" + point},
      {"venv_y3", "VECTOR POINT 3 Y", "0 to 1", 0, 1, 0.15, {},
       "no VECTOR POINT 3 Y found in the manual model", "the vector envelope's point 3, up" + point},
      {"feg_s", "FILTER ENVELOPE SUSTAIN", "0 to 1", 0, 1, 0.32, {},
       "no FILTER ENVELOPE SUSTAIN found in the manual model", filter + "; " + sustain},
      {"aeg_s", "AMP ENVELOPE SUSTAIN", "0 to 1", 0, 1, 0.8, {},
       "no AMP ENVELOPE SUSTAIN found in the manual model", amp + "; " + sustain},
      {"feg_d", "FILTER ENVELOPE DECAY", "s", 0.001, 10, 0.32, {},
       "no FILTER ENVELOPE DECAY found in the manual model", filter + "; " + decay + "; " + time},
      {"aeg_d", "AMP ENVELOPE DECAY", "s", 0.001, 10, 0.21, {},
       "no AMP ENVELOPE DECAY found in the manual model", amp + "; " + decay + "; " + time},
      {"tuning", "MASTER TUNE", "cents", -100, 100, 0, {1, 2},
       "the model's block oscillator-waveform-controls names MASTER TUNE (pages 1, 2); it states "
       "no range for it",
       "the master tune of every voice, a semitone either way"},
      {"bend", "PITCH WHEEL", "position", -1, 1, 0, {4, 5},
       "the model's block performance-controls names PITCH WHEEL (pages 4, 5); it states no range "
       "for it",
       "the pitch wheel's position, bending every voice by the bend range either way"},
  };
  const EngineDesign design = vector_design_with(vector_pages_of("performance-controls", {4, 5}));
  const std::span<const Control> table = vector_rows(design);
  ASSERT_EQ(table.size(), kVectorTestRows);
  for (const VectorEdgeRow& want : rows) {
    const Control* got = find_control(table, want.name);
    ASSERT_NE(got, nullptr) << want.name;
    EXPECT_EQ(got->label, want.label) << want.name;
    EXPECT_EQ(got->unit, want.unit) << want.name;
    EXPECT_EQ(got->min, want.min) << want.name;
    EXPECT_EQ(got->max, want.max) << want.name;
    EXPECT_EQ(got->default_value, want.default_value) << want.name;
    EXPECT_EQ(got->pages, want.pages) << want.name;
    EXPECT_EQ(got->source, want.source) << want.name;
    EXPECT_EQ(got->note, std::string(kVectorTestLeadIn) + "; " + want.note) << want.name;
    EXPECT_FALSE(got->range_from_manual) << want.name;
    EXPECT_FALSE(got->default_from_manual) << want.name;
  }
}

TEST(VectorOwnsControl, OwnsExactlyTheTablesNames) {
  const EngineDesign design = fixture_design("vector");
  const std::span<const Control> table = vector_rows(design);
  ASSERT_EQ(table.size(), kVectorTestRows);
  for (const Control& c : design.controls) {
    const bool in_table = std::ranges::find(table, c.name, &Control::name) != table.end();
    EXPECT_EQ(vector_owns_control(c.name), in_table) << c.name;
  }
  for (const std::string_view near :
       {"osc_e_wave", "osc_a_pw", "osc_ab_level", "venv_x6", "venv_y0", "venv_z1", "venv_x",
        "feg_h", "aeg_", "peg_a", "vec_z", "lfo_speed", "VOLUME", "chorus", "chorus_on_"}) {
    EXPECT_FALSE(vector_owns_control(near)) << near;
  }
}

}  // namespace
}  // namespace engine
