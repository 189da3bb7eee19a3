/*
 * Checks how published controls become the rows a host sees: their order, names, kinds, ranges,
 * value texts and position labels. One group of tests reads the shared built-in table through
 * params(); the other feeds small hand-made controls to build_param_table or document_row, so one
 * rule can be seen at a time. Two number scales meet here: the control's own values and the
 * host's, where a stepped control counts from zero. plain_value goes from control to host and
 * engine_value goes back, both by row index, so row order and conversion data have to stay in
 * step.
 */
#include "plugins/plinthwork-norb44/params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/host_records.h"
#include "plugins/plinthwork-norb44/builtin_documents.h"
#include "plugins/plinthwork-norb44/value_text.h"

namespace norb44 {
namespace {

using host::ParamDesc;
using host::ParamKind;

// Leaves the note at its default, so a control made here carries no position names until a test
// sets the note itself.
PublishedControl control(std::string name, std::string label, double min, double max,
                         double default_value, std::string unit = {}, std::string stage = {}) {
  PublishedControl c;
  c.name = std::move(name);
  c.label = std::move(label);
  c.min = min;
  c.max = max;
  c.default_value = default_value;
  c.unit = std::move(unit);
  c.stage = std::move(stage);
  return c;
}

std::vector<std::string> keys_of(std::span<const ParamDesc> rows) {
  std::vector<std::string> keys;
  for (const ParamDesc& row : rows) keys.push_back(row.key);
  return keys;
}

// The manifest comes before the modules text here, the reverse of build_param_table. The default
// "null\n" stands for a design without modules, which the sequencer rows depend on.
ParamTable table_of(const std::vector<PublishedControl>& controls,
                    const std::vector<std::string>& manifest = {},
                    std::string_view design_modules = "null\n") {
  return build_param_table(controls, design_modules, manifest);
}

TEST(BuiltinParamTable, HasTheDocumentRowsThenTheServiceRows) {
  const std::span<const ParamDesc> rows = params();
  ASSERT_EQ(rows.size(), 124u);
  // An id is the row's index, so a list of values can be indexed by id.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, i);

  const std::span<const PublishedControl> controls = published_parameters();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(rows[i].key, controls[i].name);
    EXPECT_EQ(rows[i].group, "manual") << rows[i].key;
  }
  const std::vector<std::string> service = {"service.midi", "service.clock", "service.trim",
                                            "service.release", "service.age"};
  // The document fills rows 0 to 118, so the five service rows start at 119 and bring the total to
  // 124.
  EXPECT_EQ(keys_of(rows.subspan(119)), service);

  std::set<std::string> names;
  // insert gives false in second for a name already in the set, so the first repeated display name
  // fails and is printed.
  for (const ParamDesc& row : rows) EXPECT_TRUE(names.insert(row.name).second) << row.name;

  const auto stepped =
      std::count_if(rows.begin(), rows.end(), [](const ParamDesc& r) { return r.au_unit == 1; });
  const auto document_toggles =
      std::count_if(rows.begin(), rows.begin() + 119,
                    [](const ParamDesc& r) { return r.kind == ParamKind::Toggle; });
  // These 29 are the 28 labelled document rows counted in a later test plus voices_active. A
  // service toggle such as service.midi keeps au_unit 0 and stays out of the count.
  EXPECT_EQ(stepped, 29);
  EXPECT_EQ(document_toggles, 10);
}

TEST(BuiltinParamTable, TellingRows) {
  // The steps column differs between toggles: a_mute has 1, while service.midi has 0. The default
  // text differs too, since a stepped document row prints its bare number and a service switch
  // prints a word.
  const struct {
    const char* key;
    const char* name;
    ParamKind kind;
    double min;
    double max;
    double default_value;
    std::uint32_t steps;
    const char* default_text;
  } cases[] = {
      {"a_osc1_wave", "Part A OSC1 Wave", ParamKind::Choice, 0, 6, 6, 6, "6"},
      {"b_osc1_wave", "Part B OSC1 Wave", ParamKind::Choice, 0, 6, 0, 6, "0"},
      {"a_osc1_coarse", "Part A OSC1 Coarse", ParamKind::Continuous, -24, 24, 0, 0, "0"},
      {"a_f_cutoff", "Part A Cutoff", ParamKind::Continuous, 20, 20000, 2400, 0, "2.4 kHz"},
      {"a_fenv_a", "Part A Filter ENV Attack", ParamKind::Continuous, 0.001, 10, 0.01, 0, "10 ms"},
      {"a_mute", "Part A Mute", ParamKind::Toggle, 0, 1, 0, 1, "0"},
      {"split", "Split Point", ParamKind::Continuous, 36, 96, 60, 0, "60"},
      {"fx_spring_drive", "Spring Drive", ParamKind::Continuous, -6, 24, 6, 0, "+6 dB"},
      {"a_pat_oct", "Part A A Pattern Octaves", ParamKind::Continuous, 1, 4, 1, 0, "1"},
      {"a_pat_rate", "Part A A Pattern Rate", ParamKind::Choice, 0, 17, 3, 17, "3"},
      {"voices_active", "Voices Active", ParamKind::Choice, 0, 16, 0, 16, "0"},
      {"service.midi", "MIDI", ParamKind::Toggle, 0, 1, 1, 0, "On"},
      {"service.trim", "Trim", ParamKind::Continuous, 0, 1, 1, 0, "100%"},
      {"service.age", "Age", ParamKind::Continuous, 0, 1, 0, 0, "0 yr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const ParamDesc* row = host::find_param_row(params(), c.key);
    // Stops the test on a missing key, because the lines below read through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, c.name);
    EXPECT_EQ(row->kind, c.kind);
    EXPECT_DOUBLE_EQ(row->min, c.min);
    EXPECT_DOUBLE_EQ(row->max, c.max);
    EXPECT_DOUBLE_EQ(row->default_value, c.default_value);
    EXPECT_EQ(row->steps, c.steps);
    // Only a stepped row outside the service group gets 1: a_mute gives 1, while a_f_cutoff
    // (continuous) and service.midi (service) give 0.
    EXPECT_EQ(row->au_unit, c.kind == ParamKind::Continuous || row->group == "service" ? 0u : 1u);
    EXPECT_EQ(row->to_text(row->default_value), c.default_text);
  }
}

// The panel shows each position by the name the control table gives it;
// the host keeps its plain numbers.
TEST(BuiltinParamTable, EverySteppedRowCarriesItsPositionNames) {
  std::size_t labelled = 0;
  for (const ParamDesc& row : params()) {
    SCOPED_TRACE(row.key);
    const nlohmann::json value = host::param_desc_to_json_value(row);
    if (row.kind == ParamKind::Continuous) {
      EXPECT_TRUE(row.labels.empty());
      EXPECT_FALSE(value.contains("labels"));
      continue;
    }
    // The voice count is a report, not a list of choices.
    if (row.key == "voices_active") {
      EXPECT_TRUE(row.labels.empty());
      continue;
    }
    // These two must stop the test on failure: value is const, and operator[] on a const json
    // object requires the key to exist.
    ASSERT_TRUE(value.contains("texts"));
    ASSERT_TRUE(value.contains("labels"));
    EXPECT_EQ(value["labels"].size(), value["texts"].size());
    // Steps count the moves between positions, so a choice with 6 steps has 7 labels. Toggles need
    // their own branch because service.midi has 0 steps, and steps + 1 would ask for one label
    // instead of two.
    EXPECT_EQ(row.labels.size(), row.kind == ParamKind::Toggle ? 2u : std::size_t{row.steps} + 1);
    for (const std::string& label : row.labels) {
      EXPECT_FALSE(label.empty());
      // A label must not read as a number, or it could be taken for a value. This also holds for
      // labels that start with digits, such as "2 POLE" and "1/16".
      EXPECT_FALSE(read_number(label).has_value()) << label;
    }
    if (row.group != "service") {
      EXPECT_EQ(row.to_text(0.0), "0");  // the host's own texts stay plain
    }
    // Reached only by rows that passed through the label checks; the total below keeps the loop
    // from succeeding by skipping rows.
    ++labelled;
  }
  // Every stepped row of the document but the voice count, and the three
  // service switches.
  EXPECT_EQ(labelled, 28u + 3u);

  // A label's place in its list is the host value it names: a_osc1_wave defaults to 6, which is
  // SUPERSAW. Case matters, as document toggles say OFF and ON but service switches say Off and
  // On.
  const struct {
    const char* key;
    std::vector<std::string> labels;
  } cases[] = {
      {"a_osc1_wave", {"SAW", "PULSE", "SQUARE", "TRIANGLE", "SINE", "NOISE", "SUPERSAW"}},
      {"b_osc2_wave", {"SAW", "SQUARE", "TRIANGLE", "SINE", "NOISE"}},
      {"a_osc2_link", {"OFF", "SYNC", "RING", "FM"}},
      // The module is built without the extra filter models.
      {"b_f_type", {"LP", "BP", "HP"}},
      {"a_f_slope", {"2 POLE", "4 POLE"}},
      {"g_lfo_wave", {"SINE", "TRIANGLE", "SAW", "SQUARE", "S&H"}},
      {"mode", {"SINGLE", "DUAL", "SPLIT"}},
      {"vox_mode", {"Poly", "Mono", "Legato"}},
      {"a_mute", {"OFF", "ON"}},
      {"b_pat_latch", {"OFF", "ON"}},
      {"a_pat_order",
       {"Up", "Down", "Up/Down", "Down/Up", "As played", "Random", "Converge", "Diverge", "Chord"}},
      {"service.midi", {"Off", "On"}},
      {"service.release", {"Off", "On"}},
  };
  for (const auto& c : cases) {
    const ParamDesc* row = host::find_param_row(params(), c.key);
    ASSERT_NE(row, nullptr) << c.key;
    EXPECT_EQ(row->labels, c.labels) << c.key;
  }
  const ParamDesc* rate = host::find_param_row(params(), "a_pat_rate");
  ASSERT_NE(rate, nullptr);
  // Seventeen steps make 18 labels, and the row's default of 3 falls on "1/16".
  ASSERT_EQ(rate->labels.size(), 18u);
  EXPECT_EQ(rate->labels.front(), "1/32");
  EXPECT_EQ(rate->labels[3], "1/16");
  EXPECT_EQ(rate->labels.back(), "1 bar T");
}

TEST(BuiltinParamTable, IsBuiltOnceForEveryThread) {
  // Sized before the threads start and not resized after, so each thread can write its own element
  // without a lock.
  std::vector<const ParamDesc*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = params().data(); });
  }
  // Joining first makes the threads' writes visible to the comparison. Equal addresses, not just
  // equal contents, show that one table is shared.
  for (std::thread& t : threads) t.join();
  for (const ParamDesc* rows : seen) EXPECT_EQ(rows, params().data());
}

TEST(BuiltinParamTable, ManifestListingVoicesActiveMovesItFirst) {
  const ParamTable table = build_param_table(published_parameters(), design_modules_text(),
                                             std::vector<std::string>{"voices_active"});
  ASSERT_EQ(table.rows.size(), 124u);
  std::vector<std::string> expected = keys_of(params());
  // Moves row 118, voices_active, to the front and shifts rows 0 to 117 down by one; the service
  // rows from 119 on stay put. Ids are then numbered afresh by position.
  std::rotate(expected.begin(), expected.begin() + 118, expected.begin() + 119);
  EXPECT_EQ(keys_of(table.rows), expected);
  for (std::size_t i = 0; i < table.rows.size(); ++i) EXPECT_EQ(table.rows[i].id, i);
  // Value conversions follow the row to its new place.
  EXPECT_EQ(table.step_bases[0], 0.0);
}

TEST(ParamTableBuild, RepeatedNamesTakeTheGroupThenTheKey) {
  // The first row keeps the plain name, the second adds its group, and the third, finding both
  // taken, adds its key. An empty label falls back to the key, as "w" shows.
  const ParamTable table =
      table_of({control("x", "SAME NAME", 0, 1, 0), control("y", "SAME NAME", 0, 1, 0),
                control("z", "SAME NAME", 0, 1, 0), control("w", "", 0, 1, 0)});
  EXPECT_EQ(table.rows[0].name, "Same Name");
  EXPECT_EQ(table.rows[1].name, "Same Name (manual)");
  EXPECT_EQ(table.rows[2].name, "Same Name (z)");
  EXPECT_EQ(table.rows[3].name, "w");
}

TEST(ParamTableBuild, ManifestTakesListedKeysInItsOrderOnce) {
  // Each manifest entry takes one unused control of that key. The first two "b" entries take the
  // two b controls, the third finds none left, "missing" is skipped, and the unlisted "a" follows
  // before the service rows.
  const ParamTable table = table_of({control("a", "", 0, 1, 0), control("b", "", 0, 1, 0),
                                     control("c", "", 0, 1, 0), control("b", "", 0, 1, 0)},
                                    {"c", "missing", "b", "b", "b"});
  EXPECT_EQ(keys_of(table.rows),
            (std::vector<std::string>{"c", "b", "b", "a", "service.midi", "service.clock",
                                      "service.trim", "service.release", "service.age"}));
}

TEST(ParamTableBuild, SteppedControlsBecomeStepNumbers) {
  // A control becomes stepped when its unit names positions and its span is a whole number of at
  // most 64; "octaves" counts as such a unit but "oct" does not. The host value is then the
  // control's value less its minimum.
  const ParamTable table = table_of({
      control("pos", "", 2, 5, 4, "positions"),
      control("wide", "", 0, 65, 3, "positions"),
      control("half", "", 0, 2.5, 1, "positions"),
      control("low", "", 2, 5, 0, "modes"),
      control("high", "", 2, 5, 9, "position index"),
      control("one", "", -1, 0, 0, "octaves"),
      control("oct", "", 1, 4, 1, "oct"),
      control("level", "", -1, 1, 3, ""),
  });
  const std::vector<ParamDesc>& rows = table.rows;

  EXPECT_EQ(rows[0].kind, ParamKind::Choice);
  EXPECT_EQ(rows[0].max, 3.0);
  EXPECT_EQ(rows[0].steps, 3u);
  // The control's default 4 less its minimum 2.
  EXPECT_EQ(rows[0].default_value, 2.0);
  EXPECT_EQ(rows[0].au_unit, 1u);
  EXPECT_EQ(table.plain_value(0, 4.0), 2.0);
  EXPECT_EQ(table.engine_value(0, 2.0), 4.0);
  // The host value is rounded to a position before the minimum is added: 2.4 becomes 2, then 4.
  EXPECT_EQ(table.engine_value(0, 2.4), 4.0);

  // A span above 64 is no longer a list of positions.
  EXPECT_EQ(rows[1].kind, ParamKind::Continuous);
  EXPECT_EQ(rows[1].max, 65.0);
  EXPECT_EQ(rows[1].to_text(0.4), "0.400");
  EXPECT_EQ(table.plain_value(1, 3.4), 3.4);
  // A span of 2.5 has no whole number of steps, so the row stays continuous despite its unit.
  EXPECT_EQ(rows[2].kind, ParamKind::Continuous);

  // Defaults are clamped before conversion: 0 rises to 2 and becomes step 0, while 9 in the next
  // row drops to 5 and becomes step 3.
  EXPECT_EQ(rows[3].default_value, 0.0);
  EXPECT_EQ(rows[4].default_value, 3.0);
  // A span of one makes a toggle even when the range is -1 to 0, so host value 1 stands for 0 in
  // the engine.
  EXPECT_EQ(rows[5].kind, ParamKind::Toggle);
  EXPECT_EQ(table.engine_value(5, 1.0), 0.0);
  EXPECT_EQ(rows[6].kind, ParamKind::Continuous);
  EXPECT_EQ(rows[7].default_value, 1.0);

  // Service rows have no control behind them; indices past the table
  // change nothing.
  EXPECT_EQ(table.plain_value(8, 0.7), 0.7);
  EXPECT_EQ(table.engine_value(500, 2.5), 2.5);
}

TEST(ParamTableBuild, PositionNamesComeFromTheControlsHelpOrNotAtAll) {
  const auto noted = [](PublishedControl c, std::string note) {
    c.note = std::move(note);
    return c;
  };
  // Labels are all or nothing: "short" names three of its four positions and "shifted" names 0 to
  // 2 for a range of 1 to 3, so both get none. "level" has a fitting note, but without a stepped
  // unit the note is ignored.
  const struct {
    PublishedControl control;
    std::vector<std::string> labels;
  } cases[] = {
      {noted(control("wave", "", 0, 2, 0, "positions"), "modelled; positions (0, A; 1, B; 2, C); three waves"),
       {"A", "B", "C"}},
      // Positions are numbered by the control's values, not the host's steps.
      {noted(control("from_one", "", 1, 3, 1, "positions"), "positions (1, A; 2, B; 3, C)"), {"A", "B", "C"}},
      {noted(control("toggle", "", 0, 1, 0, "positions"), "positions (0, OFF; 1, ON)"), {"OFF", "ON"}},
      {noted(control("short", "", 0, 3, 0, "positions"), "positions (0, A; 1, B; 2, C)"), {}},
      {noted(control("shifted", "", 1, 3, 1, "positions"), "positions (0, A; 1, B; 2, C)"), {}},
      {noted(control("unnamed", "", 0, 1, 0, "positions"), "a switch"), {}},
      {noted(control("count", "", 0, 16, 0, "voices"), "how many sound"), {}},
      {noted(control("level", "", 0, 1, 0, ""), "positions (0, A; 1, B)"), {}},
  };
  for (const auto& c : cases) {
    const ParamDesc row = document_row(c.control);
    EXPECT_EQ(row.labels, c.labels) << row.key;
  }
}

TEST(ParamTableBuild, TheFirstControlOfANameDecidesItsConversion) {
  // The second row takes its kind from its own control but its conversion from the first of that
  // name, so 4 becomes 4 - 2 = 2 rather than staying 4.
  const ParamTable table =
      table_of({control("dup", "", 2, 5, 2, "positions"), control("dup", "", 0, 10, 0, "")});
  EXPECT_EQ(table.rows[1].kind, ParamKind::Continuous);
  EXPECT_EQ(table.plain_value(1, 4.0), 2.0);
}

TEST(ParamTableBuild, InitialValuesAreHostValuesUnclamped) {
  const ParamTable table =
      table_of({control("pos", "", 2, 5, 3, "positions"), control("level", "", 0, 1, 0.5)});
  // Given values are in control units: pos 4 becomes 4 - 2 = 2. The 100 passes through above
  // level's maximum of 1, and the unknown "other" adds nothing, leaving 2 controls plus 5 service
  // rows.
  const std::vector<double> values =
      table.initial_values({{"pos", 4.0}, {"level", 100.0}, {"other", 1.0}});
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(values[0], 2.0);
  EXPECT_EQ(values[1], 100.0);
  EXPECT_EQ(values[2], 1.0);  // service.midi's default
  // Without a given value the control's default applies, converted the same way: 3 - 2 = 1.
  EXPECT_EQ(table.initial_values({})[0], 1.0);

  const std::vector<double> builtin = initial_param_values({{"voices_active", 0.0}});
  ASSERT_EQ(builtin.size(), params().size());
  for (std::size_t i = 0; i < builtin.size(); ++i) {
    EXPECT_EQ(builtin[i], params()[i].default_value) << params()[i].key;
  }
}

TEST(ParamTableBuild, SequencerRowsNeedASequencerControlAndNoModules) {
  const std::vector<PublishedControl> with_sequencer = {
      control("seq_load", "", 0, 1, 0, "", "sequencer")};
  // One control, five service rows, then 49 sequencer rows: three for each of 16 steps, and
  // seq.run.
  EXPECT_EQ(table_of(with_sequencer).rows.size(), 1u + 5u + 49u);
  // Blanks around null are ignored, but a modules object, even with an empty list, suppresses the
  // sequencer rows. The stage is matched by case, so "Sequencer" does not count.
  EXPECT_EQ(table_of(with_sequencer, {}, "  null \n").rows.size(), 55u);
  EXPECT_EQ(table_of(with_sequencer, {}, "{\"controls\": []}").rows.size(), 6u);
  EXPECT_EQ(table_of({control("x", "", 0, 1, 0, "", "Sequencer")}).rows.size(), 6u);

  const ParamTable table = table_of(with_sequencer);
  const ParamDesc& pitch = table.rows[6];
  EXPECT_EQ(pitch.key, "seq.step1.pitch");
  EXPECT_EQ(pitch.name, "Step 1 pitch");
  EXPECT_EQ(pitch.group, "pattern");
  EXPECT_EQ(pitch.unit, "semitones");
  EXPECT_EQ(pitch.kind, ParamKind::Choice);
  EXPECT_EQ(pitch.max, 37.0);
  EXPECT_EQ(pitch.steps, 37u);
  EXPECT_EQ(pitch.au_unit, 1u);
  EXPECT_EQ(pitch.to_text(14.0), "+1 st");
  // Sequencer rows begin at index 6, so the last of the 48 step rows is at 6 + 47 = 53, just
  // before seq.run.
  const ParamDesc& slide = table.rows[6 + 47];
  EXPECT_EQ(slide.key, "seq.step16.slide");
  EXPECT_EQ(slide.kind, ParamKind::Toggle);
  EXPECT_EQ(slide.to_text(1.0), "on");
  const ParamDesc& run = table.rows.back();
  EXPECT_EQ(run.key, "seq.run");
  EXPECT_EQ(run.name, "Run");
  EXPECT_EQ(run.default_value, 1.0);
  EXPECT_EQ(run.steps, 2u);
  EXPECT_EQ(run.to_text(run.default_value), "Sync");
}

TEST(RowGroup, IsTheMiddlePartOfADottedKey) {
  // The group is the second part of a key with at least two dots, even if that part is empty;
  // other keys give "manual". Service rows therefore don't get their "service" group from here,
  // nor do step rows get "pattern".
  EXPECT_EQ(row_group("seq.step1.pitch"), "step1");
  EXPECT_EQ(row_group("a.b."), "b");
  EXPECT_EQ(row_group("a..c"), "");
  EXPECT_EQ(row_group("a.b.c.d"), "b");
  EXPECT_EQ(row_group("service.midi"), "manual");
  EXPECT_EQ(row_group("a_osc1_wave"), "manual");
}

}  // namespace
}  // namespace norb44
