/*
 * Checks how a parameter row's key, flags, range and law are reduced to the facts modulation
 * needs: who owns the row, its index within that owner, its effective range, and its width in
 * octaves. Key classification and octave width are first tested alone with tables of inputs and
 * expected results. Then both are tested through row_mod_info, on hand-built rows and on the
 * process-wide table. Source indices share one numbering across families, so a shifted family base
 * shows up here as a wrong index.
 */
#include "engine/pellam/pellam-mod/row_mod_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-mod/mod_keys.h"
#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

// Numbers in keys count from 1 and the family's base is added: lfo starts at 6, so "lfo.3.rate"
// gives 6 + 3 - 1 = 8, while "mod.12.amount" gives route 11. A leading zero or plus sign is
// accepted. A number outside the family makes the row Sound with index 0, and so does 257, which
// would pass for 1 if it were cut to eight bits before the range check.
TEST(ClassifyRowKey, OwnerAndIndexFromTheFirstTwoParts) {
  struct Case {
    std::string_view key;
    RowOwner owner;
    std::uint8_t index;
  };
  constexpr auto S = RowOwner::Source;
  constexpr auto R = RowOwner::Route;
  constexpr auto L = RowOwner::Layer;
  constexpr auto W = RowOwner::Sound;
  const Case cases[] = {
      {"env.1.a", S, 2},        {"env.4.curve", S, 5},   {"env.1", S, 2},
      {"env.0.a", W, 0},        {"env.5.a", W, 0},       {"env.-1.a", W, 0},
      {"env", W, 0},            {"env..a", W, 0},        {"Env.1.a", W, 0},
      {"lfo.1.rate", S, 6},     {"lfo.3.rate", S, 8},    {"lfo.8.smooth", S, 13},
      {"lfo.9.rate", W, 0},     {"lfo.03.rate", S, 8},   {"lfo.+3.rate", S, 8},
      {"lfo.18446744073709551616.rate", W, 0},
      {"rnd.1.type", S, 14},    {"rnd.4.smooth", S, 17}, {"rnd.5.type", W, 0},
      {"cmb.1.op", S, 18},      {"cmb.4.srcb", S, 21},   {"cmb.5.op", W, 0},
      {"mac.m1", S, 24},        {"mac.m2", S, 25},       {"mac.m8", S, 31},
      {"mac.m+3", S, 26},       {"mac.m0", W, 0},        {"mac.m9", W, 0},
      {"mac.1", W, 0},          {"mac.m", W, 0},         {"mac.mm1", W, 0},
      {"mod.1.amount", R, 0},   {"mod.12.amount", R, 11}, {"mod.64.amount", R, 63},
      {"mod.+5.amount", R, 4},  {"mod.05.amount", R, 4}, {"mod.0.amount", W, 0},
      {"mod.65.amount", W, 0},  {"mod.257.amount", W, 0}, {"mod.x.amount", W, 0},
      {"xy.x", S, 32},          {"xy.y", S, 33},         {"xy.z", W, 0},
      {"xy.mode", W, 0},        {"xy.xy", W, 0},         {"xy.x.fine", S, 32},
      {"a.aenv.a", S, 0},       {"b.aenv.curve", S, 1},  {"a.aenv", S, 0},
      {"a.s1.fine", L, 0},      {"b.lay.vol", W, 0},     {"a.pat.rate", W, 0},
      {"b.zone.mode", W, 0},    {"a.layer.x", L, 0},     {"a", L, 0},
      {"b.", L, 0},             {"c.aenv.a", W, 0},      {"qc.tone", W, 0},
      {"", W, 0},               {".env.1", W, 0},
  };
  // Streaming the key into both checks names the failing entry, since the loop runs on after a
  // mismatch.
  for (const Case& c : cases) {
    const RowClass got = classify_row_key(c.key);
    EXPECT_EQ(got.owner, c.owner) << c.key;
    EXPECT_EQ(got.index, c.index) << c.key;
  }
}

// The span is log2(max / min) for laws 1 and 3: 0.25 to 64 is a ratio of 256, so 8 octaves. Other
// laws, a minimum at or below zero, a range that does not rise and a NaN bound all give 0, and an
// infinite maximum over a finite minimum gives 1024 rather than infinity.
TEST(Log2Span, OnlyPositiveRisingLogarithmicRanges) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  constexpr float kHuge = std::numeric_limits<float>::max();
  struct Case {
    std::uint8_t law;
    float min, max;
    double span;
  };
  const Case cases[] = {
      {1, 20.0f, 20000.0f, 9.965784284662087},
      {3, 20.0f, 20000.0f, 9.965784284662087},
      {1, 0.5f, 1.0f, 1.0},
      {1, 0.25f, 64.0f, 8.0},
      {0, 20.0f, 20000.0f, 0.0},
      {2, 20.0f, 20000.0f, 0.0},
      {4, 20.0f, 20000.0f, 0.0},
      {1, 0.0f, 20000.0f, 0.0},
      {1, -1.0f, 20000.0f, 0.0},
      {1, 20.0f, 20.0f, 0.0},
      {1, 20000.0f, 20.0f, 0.0},
      {1, kNan, 20000.0f, 0.0},
      {1, 20.0f, kNan, 0.0},
      {1, 0.001f, kInf, 1024.0},
      {3, kTiny, kInf, 1024.0},
      {1, kInf, kInf, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(log2_span(c.law, c.min, c.max), c.span, 1e-12) << int{c.law} << " " << c.min << ".." << c.max;
  }
  // Widened to double before dividing, the widest finite float range stays
  // finite: just under 128 + 149 octaves, not the unbounded 1024.
  const double widest = log2_span(1, kTiny, kHuge);
  // The smallest denormal is 2^-149 and the largest float lies just under 2^128, so the result
  // must fall just short of 277. The same division in float would overflow to infinity and be
  // reported as 1024.
  EXPECT_GT(widest, 276.99);
  EXPECT_LT(widest, 277.0);
  EXPECT_EQ(log2_span(1, 20.0f, 20000.0f), 9.965784284662087);
}

// Builds a row with a chosen range, law and number of labels. At most eight choices may be asked
// for, because the labels are copied from the start of an eight-entry array. The position count
// stays at 32 whatever the labels are, so an expected maximum of 4 for five labels shows that the
// maximum comes from the labels and not from positions.
ParamRow rowinfo_row(std::string_view key, std::uint16_t flags, float min, float max, ParamLaw law,
                     std::size_t choices = 0) {
  static constexpr std::string_view kLabels[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  ParamRow row = make_param_row(key, key, RowKind::Continuous, ValueDisplay::Number);
  row.flags = flags;
  row.min = min;
  row.max = max;
  row.law = law;
  row.positions = 32;
  row.choices.assign(kLabels, kLabels + choices);
  return row;
}

// Zero labels and one label both give the range 0..1, so a discrete row never collapses to a
// single position; eight labels give 0..7. Discrete rows report law 0 and span 0 even when built
// as Log. The kLevelPitch flag makes a row sample accurate, whether or not it is also a choice
// row.
TEST(RowModInfo, RangeLawAndOwnerPerRowKind) {
  using namespace param_flags;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<ParamRow> rows = {
      // Choice and toggle rows ignore their range and law: positions run 0..n-1.
      rowinfo_row("lfo.3.shape", kChoiceRow, 20.0f, 20000.0f, ParamLaw::Log, 0),
      rowinfo_row("lfo.3.mode", kChoiceRow, 0.0f, 31.0f, ParamLaw::Linear, 1),
      rowinfo_row("rnd.2.type", kChoiceRow | kLevelPitch, 0.0f, 31.0f, ParamLaw::Linear, 5),
      rowinfo_row("cmb.1.op", kChoiceRow | kToggleRow, 0.0f, 31.0f, ParamLaw::Linear, 8),
      rowinfo_row("lfo.1.sync", kToggleRow, 5.0f, 9.0f, ParamLaw::Log),
      rowinfo_row("a.flt.cut", kLevelPitch, 20.0f, 20000.0f, ParamLaw::Log),
      rowinfo_row("mod.12.amount", 0, 0.0f, 20000.0f, ParamLaw::Log),
      rowinfo_row("a.pat.rate", kVoiceSetup, 0.001f, kInf, ParamLaw::LogOff),
      rowinfo_row("xy.y", 0, -1.0f, 1.0f, ParamLaw::Decibel),
  };
  struct Expect {
    float min, max;
    std::uint8_t law;
    bool discrete;
    double span;
    RowOwner owner;
    std::uint8_t owner_index;
    bool sample_accurate;
  };
  const Expect expected[] = {
      {0.0f, 1.0f, 0, true, 0.0, RowOwner::Source, 8, false},
      {0.0f, 1.0f, 0, true, 0.0, RowOwner::Source, 8, false},
      {0.0f, 4.0f, 0, true, 0.0, RowOwner::Source, 15, true},
      {0.0f, 7.0f, 0, true, 0.0, RowOwner::Source, 18, false},
      {0.0f, 1.0f, 0, true, 0.0, RowOwner::Source, 6, false},
      {20.0f, 20000.0f, 1, false, 9.965784284662087, RowOwner::Layer, 0, true},
      {0.0f, 20000.0f, 1, false, 0.0, RowOwner::Route, 11, false},
      {0.001f, kInf, 3, false, 1024.0, RowOwner::Sound, 0, false},
      {-1.0f, 1.0f, 2, false, 0.0, RowOwner::Source, 33, false},
  };
  // Rows and expectations are paired by position, so an entry added to one list needs its partner
  // at the same place in the other.
  const RowTableView table(rows);
  for (std::uint16_t r = 0; r < rows.size(); ++r) {
    const RowModInfo info = row_mod_info(table, r);
    const Expect& e = expected[r];
    SCOPED_TRACE(rows[r].key);
    EXPECT_EQ(info.min, e.min);
    EXPECT_EQ(info.max, e.max);
    EXPECT_EQ(info.law, e.law);
    EXPECT_EQ(info.discrete, e.discrete);
    EXPECT_NEAR(info.span, e.span, 1e-12);
    EXPECT_EQ(info.owner, e.owner);
    EXPECT_EQ(info.owner_index, e.owner_index);
    EXPECT_EQ(info.sample_accurate, e.sample_accurate);
  }
}

// Over the real table: the indices stay inside their families, ranges are
// ordered, and the real rows of each kind come out as their labels say.
TEST(RowModInfo, ProcessWideTableIsConsistent) {
  const ParamTableView& table = param_table_view();
  for (std::uint16_t r = 0; r < table.len(); ++r) {
    const RowModInfo info = row_mod_info(table, r);
    SCOPED_TRACE(table.key(r));
    EXPECT_LE(info.min, info.max);
    EXPECT_GE(info.span, 0.0);
    EXPECT_LE(info.span, 1024.0);
    if (info.owner == RowOwner::Source) {
      // This has to be an ASSERT: the index is used on kModSourceKeys just below, and an
      // out-of-range value would read past the array.
      ASSERT_LT(info.owner_index, kModSourceCount);
      // Each source row's key is its source's key or starts with it.
      const std::string_view source_key = kModSourceKeys[info.owner_index];
      const std::string_view key = table.key(r);
      // The dot is part of the prefix so that a source key cannot match a longer number, as
      // "lfo.1" would match "lfo.10.rate".
      EXPECT_TRUE(key == source_key || key.starts_with(std::string(source_key) + "."));
    }
    if (info.owner == RowOwner::Route) {
      EXPECT_LT(info.owner_index, kRouteSlotCount);
    }
  }
  struct Case {
    std::string_view key;
    float max;
    bool discrete;
    RowOwner owner;
    std::uint8_t index;
  };
  // Maxima of discrete rows are last positions, so 7 stands for eight choices and 58 for
  // fifty-nine.
  const Case cases[] = {
      {"lfo.3.shape", 7.0f, true, RowOwner::Source, 8},
      {"lfo.1.sync", 1.0f, true, RowOwner::Source, 6},
      {"cmb.2.srca", 58.0f, true, RowOwner::Source, 19},
      {"env.2.a", 20.0f, false, RowOwner::Source, 3},
      {"mod.12.amount", 1.0f, false, RowOwner::Route, 11},
      {"b.aenv.r", 20.0f, false, RowOwner::Source, 1},
  };
  for (const Case& c : cases) {
    const auto row = table.find(c.key);
    // Stops the test before the empty optional would be dereferenced.
    ASSERT_TRUE(row.has_value()) << c.key;
    const RowModInfo info = row_mod_info(table, *row);
    EXPECT_EQ(info.max, c.max) << c.key;
    EXPECT_EQ(info.discrete, c.discrete) << c.key;
    EXPECT_EQ(info.owner, c.owner) << c.key;
    EXPECT_EQ(info.owner_index, c.index) << c.key;
  }
}

}  // namespace
}  // namespace pellam
