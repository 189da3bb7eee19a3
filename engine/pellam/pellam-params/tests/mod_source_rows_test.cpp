/*
 * Pins the rows that the envelope, LFO, random and combiner builders push into a RowBuilder. Each
 * builder first runs alone on a fresh RowBuilder, which fixes its keys, groups and order; then all
 * four run in a row on one builder, which fixes the index of each block. Sample rows are compared
 * field by field with expected values, one sample for each setting of a family, and the last test
 * extends those samples to all instances by comparing every row with instance 1 of its family.
 */
#include "engine/pellam/pellam-params/mod_source_rows.h"

#include <gtest/gtest.h>

#include "engine/pellam/pellam-params/tests/expected_row.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellam {
namespace {

using K = RowKind;
using L = ParamLaw;
using D = ValueDisplay;

using testing::expect_row;
using testing::ExpectedRow;
using testing::find_row;


// The order of these calls decides every index checked below: 4 x 5 envelope rows, 8 x 10 LFO
// rows, 4 x 5 random rows and 4 x 4 combiner rows put the blocks at 0, 20, 100 and 120.
RowBuilder build_all_sources() {
  RowBuilder builder;
  envelope_rows(builder);
  lfo_rows(builder);
  random_rows(builder);
  combiner_rows(builder);
  return builder;
}

// Positions 56 to 58 exist only on a combiner's first input.
const std::vector<std::string_view> kSourceList = {
    "None", "Amp A", "Amp B", "Mod 1", "Mod 2", "Mod 3", "Mod 4",
    "LFO 1", "LFO 2", "LFO 3", "LFO 4", "LFO 5", "LFO 6", "LFO 7", "LFO 8",
    "Random 1", "Random 2", "Random 3", "Random 4", "Combiner 1", "Combiner 2", "Combiner 3", "Combiner 4",
    "Mod lane A", "Mod lane B", "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Macro 5", "Macro 6", "Macro 7", "Macro 8",
    "XY X", "XY Y", "Velocity", "Release velocity", "Key", "Mod wheel", "Pitch bend", "Pressure", "Poly pressure",
    "MPE Pitch", "MPE Slide", "MPE Press", "Sustain", "Expression", "Breath", "CC A", "CC B", "CC C", "CC D",
    "Voice", "Alternate", "Unison", "Note random", "Layer A", "Layer B", "Sidechain",
};

// What one builder has to push: instances times names rows, with keys of the form area.n.name and
// groups of the form "title n". Area and title can differ: env.2.d belongs to the group "Mod 2".
struct Family {
  void (*build)(RowBuilder&);
  std::string_view area;
  std::string_view title;
  int instances;
  std::vector<std::string_view> names;
};

TEST(ModSourceRows, FamiliesPushEveryInstanceInOrderUnderItsOwnSection) {
  const Family families[] = {
      {envelope_rows, "env", "Mod", 4, {"a", "d", "s", "r", "curve"}},
      {lfo_rows, "lfo", "LFO", 8, {"rate", "sync", "div", "shape", "mode", "poly", "trig", "phase", "fade", "smooth"}},
      {random_rows, "rnd", "Random", 4, {"type", "rate", "steps", "chance", "smooth"}},
      {combiner_rows, "cmb", "Combiner", 4, {"op", "amt", "srca", "srcb"}},
  };
  for (const Family& family : families) {
    SCOPED_TRACE(std::string(family.area));
    RowBuilder builder;
    family.build(builder);
    // Fatal, because the loop below indexes the rows without a bound. For lfo it expects 8 x 10 =
    // 80.
    ASSERT_EQ(builder.rows.size(), family.instances * family.names.size());
    std::size_t index = 0;
    // Instances count from 1 and all names of one instance come before the next instance. A
    // builder that pushed every rate first would fail at the second row.
    for (int n = 1; n <= family.instances; ++n) {
      const std::string group = std::string(family.title) + " " + std::to_string(n);
      for (std::string_view name : family.names) {
        const ParamRow& row = builder.rows[index++];
        EXPECT_EQ(row.key, std::string(family.area) + "." + std::to_string(n) + "." + std::string(name));
        EXPECT_EQ(row.group, group);
      }
    }
    // The section keeps the title of the last instance after the builder returns, "LFO 8" for
    // lfo_rows; the builders do not put an earlier one back.
    EXPECT_EQ(builder.section, std::string(family.title) + " " + std::to_string(family.instances));
  }
}

TEST(ModSourceRows, AllFamiliesTogetherMake136Rows) {
  const RowBuilder builder = build_all_sources();
  ASSERT_EQ(builder.rows.size(), 136u);
  // Offsets within the modulation block; the table puts it after two rows.
  EXPECT_EQ(builder.rows[0].key, "env.1.a");
  EXPECT_EQ(builder.rows[20].key, "lfo.1.rate");
  // Eighty LFO rows from 20 on end at 99.
  EXPECT_EQ(builder.rows[99].key, "lfo.8.smooth");
  EXPECT_EQ(builder.rows[100].key, "rnd.1.type");
  // The combiners fill 120 to 135, so this is the last row of the block.
  EXPECT_EQ(builder.rows[135].key, "cmb.4.srcb");
}

// The samples are spread over different instances on purpose of coverage: together with the
// comparison against instance 1 below, one sample settles a setting for its whole family.
TEST(ModSourceRows, SampleRowsCarryTheirSettings) {
  // After the key, label, group and kind come minimum, maximum, default, unit, law, display,
  // digits, positions, flags, blend and choices. A choice row's maximum is its positions less one,
  // but it may have fewer labels: lfo.4.shape has 16 positions and 8 labels. A LogOff row may
  // default to 0 below its minimum, as lfo.1.fade does with 0.001. Input B expects the first 56 of
  // the 59 source labels, so a number means the same source on both inputs.
  const std::vector<ExpectedRow> cases = {
      {"env.1.a", "attack", "Mod 1", K::Continuous, 0.001, 20, 0.01, "s", L::LogOff, D::Time, 0, 0, 0x00, 1, {}},
      {"env.2.d", "decay", "Mod 2", K::Continuous, 0.001, 20, 0.5, "s", L::LogOff, D::Time, 0, 0, 0x00, 1, {}},
      {"env.3.s", "sustain", "Mod 3", K::Continuous, 0, 1, 0, "%", L::Linear, D::Percent, 0, 0, 0x00, 2, {}},
      {"env.4.r", "release", "Mod 4", K::Continuous, 0.001, 20, 0.3, "s", L::LogOff, D::Time, 0, 0, 0x00, 1, {}},
      {"env.1.curve", "curve", "Mod 1", K::Continuous, -1, 1, 0, "%", L::Linear, D::PercentSigned, 0, 0, 0x00, 2, {}},
      {"lfo.1.rate", "rate", "LFO 1", K::Continuous, 0.01, 100, 2, "Hz", L::Log, D::FrequencyFixed, 2, 0, 0x00, 1, {}},
      {"lfo.2.sync", "tempo sync", "LFO 2", K::Toggle, 0, 1, 0, "", L::Linear, D::Toggle, 0, 0, 0x50, 0, {}},
      {"lfo.3.div", "synced rate", "LFO 3", K::Choice, 0, 11, 4, "", L::Linear, D::Choice, 0, 12, 0x20, 3,
       {"1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars", "32 bars"}},
      {"lfo.4.shape", "shape", "LFO 4", K::Choice, 0, 15, 0, "", L::Linear, D::Choice, 0, 16, 0x20, 3,
       {"Sine", "Triangle", "Saw", "Ramp", "Square", "Sample and hold", "Smooth random", "Drawn"}},
      {"lfo.5.mode", "mode", "LFO 5", K::Choice, 0, 3, 0, "", L::Linear, D::Choice, 0, 4, 0x20, 3,
       {"Loop", "One-shot", "Envelope", "Envelope loop"}},
      {"lfo.6.poly", "scope", "LFO 6", K::Choice, 0, 1, 0, "", L::Linear, D::Choice, 0, 2, 0x20, 3,
       {"Per voice", "Global"}},
      {"lfo.7.trig", "restart", "LFO 7", K::Choice, 0, 2, 1, "", L::Linear, D::Choice, 0, 3, 0x20, 3,
       {"Free", "Note", "Bar"}},
      {"lfo.8.phase", "phase", "LFO 8", K::Continuous, 0, 360, 0, "°", L::Linear, D::Degrees, 0, 0, 0x00, 2, {}},
      {"lfo.1.fade", "fade in", "LFO 1", K::Continuous, 0.001, 20, 0, "s", L::LogOff, D::Time, 0, 0, 0x00, 1, {}},
      {"lfo.8.smooth", "smoothing", "LFO 8", K::Continuous, 0.001, 1, 0, "s", L::LogOff, D::Time, 0, 0, 0x00, 1, {}},
      {"rnd.1.type", "type", "Random 1", K::Choice, 0, 5, 0, "", L::Linear, D::Choice, 0, 6, 0x20, 3,
       {"Smooth", "Sample and hold", "Pellam", "Turing", "Voice step", "Drift"}},
      {"rnd.2.rate", "rate", "Random 2", K::Continuous, 0.01, 100, 4, "Hz", L::Log, D::FrequencyFixed, 2, 0, 0x00, 1, {}},
      {"rnd.3.steps", "steps", "Random 3", K::Continuous, 1, 64, 8, "steps", L::Linear, D::Count, 0, 0, 0x00, 0, {}},
      {"rnd.4.chance", "chance", "Random 4", K::Continuous, 0, 1, 0.5, "%", L::Linear, D::Percent, 0, 0, 0x00, 2, {}},
      {"rnd.1.smooth", "smoothing", "Random 1", K::Continuous, 0, 1, 0, "%", L::Linear, D::Percent, 0, 0, 0x00, 2, {}},
      {"cmb.1.op", "operation", "Combiner 1", K::Choice, 0, 9, 1, "", L::Linear, D::Choice, 0, 10, 0x20, 3,
       {"Add", "Multiply", "Invert", "Rectify", "Quantise", "Lag", "Remap", "Crossfade", "Threshold", "Follower"}},
      {"cmb.2.amt", "amount", "Combiner 2", K::Continuous, 0, 1, 0.5, "%", L::Linear, D::Percent, 0, 0, 0x00, 2, {}},
      {"cmb.3.srca", "input A", "Combiner 3", K::Choice, 0, 58, 0, "", L::Linear, D::Choice, 0, 59, 0x20, 3,
       kSourceList},
      {"cmb.4.srcb", "input B", "Combiner 4", K::Choice, 0, 55, 0, "", L::Linear, D::Choice, 0, 56, 0x20, 3,
       std::vector<std::string_view>(kSourceList.begin(), kSourceList.begin() + 56)},
  };
  const RowBuilder builder = build_all_sources();
  for (const ExpectedRow& want : cases) {
    const ParamRow* row = find_row(builder.rows, want.key);
    // Ends the test on a missing key, since the pointer is dereferenced next.
    ASSERT_NE(row, nullptr) << want.key;
    expect_row(*row, want);
  }
}

// Key and group are left out of the comparison because they carry the instance number. Instance 1
// is compared with itself, which costs nothing and spares a special case.
TEST(ModSourceRows, EveryInstanceOfAFamilyMatchesTheFirst) {
  const RowBuilder builder = build_all_sources();
  for (const ParamRow& row : builder.rows) {
    // "lfo.7.rate" -> "lfo.1.rate"
    const std::size_t first_dot = row.key.find('.');
    // The search starts after the first dot, so it finds the one behind the number. In lfo.7.rate
    // the dots are at 3 and 5, which gives "lfo" + ".1" + ".rate".
    const std::size_t second_dot = row.key.find('.', first_dot + 1);
    const std::string first = row.key.substr(0, first_dot) + ".1" + row.key.substr(second_dot);
    const ParamRow* model = find_row(builder.rows, first);
    // Fails when a later instance has a row that instance 1 lacks.
    ASSERT_NE(model, nullptr) << row.key;
    SCOPED_TRACE(row.key);
    EXPECT_EQ(row.label, model->label);
    EXPECT_EQ(row.kind, model->kind);
    EXPECT_EQ(row.min, model->min);
    EXPECT_EQ(row.max, model->max);
    EXPECT_EQ(row.default_value, model->default_value);
    EXPECT_EQ(row.unit, model->unit);
    EXPECT_EQ(row.law, model->law);
    EXPECT_EQ(row.display, model->display);
    EXPECT_EQ(row.digits, model->digits);
    EXPECT_EQ(row.positions, model->positions);
    EXPECT_EQ(row.flags, model->flags);
    EXPECT_EQ(row.blend, model->blend);
    EXPECT_EQ(row.choices, model->choices);
  }
}

}  // namespace
}  // namespace pellam
