/*
 * Checks the parameter lookups against two kinds of table: the global one, reached through
 * param_table() and param_table_view(), and small ones built here and wrapped in a RowTableView.
 * What matters throughout is whether a view's row has the same key as the global row at the same
 * index, because that decides whether labels, figures and rounding follow the global row or the
 * view. The tests build rows with test_row, lay a view over them and ask by key or by index. The
 * reading of whole numbers from JSON is tested apart from any table.
 */
#include "engine/pellam/pellam-model/param_lookups.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::param_lookups_tests {
namespace {

// The figures go in as doubles, but a view over another table gives them back at 32 bits: a
// default of 0.1 set here reads as 0.1f widened. Fields that are not set here, such as kind, keep
// what ParamRow starts with.
ParamRow test_row(std::string key, double min, double max, double def, std::uint16_t flags = 0,
                  ParamLaw law = ParamLaw::Linear) {
  ParamRow row;
  row.key = std::move(key);
  row.min = min;
  row.max = max;
  row.default_value = def;
  row.flags = flags;
  row.law = law;
  return row;
}

// The first global row whose default a 32-bit float cannot hold exactly:
// only the global figures give it back at full precision.
std::uint16_t row_with_fine_default() {
  const std::vector<ParamRow>& rows = param_table();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double def = rows[i].default_value;
    // Narrowing to float and widening again returns the same double only if 32 bits hold it
    // exactly, as they do 0.5; 0.1 comes back changed.
    if (static_cast<double>(static_cast<float>(def)) != def) return static_cast<std::uint16_t>(i);
  }
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded and index 0 lets the caller go on.
  ADD_FAILURE() << "every default of the table is a 32-bit float";
  return 0;
}


// Labels are matched exactly and counted from 0; a view's row that does not
// agree with the global row at its index knows no labels.
TEST(ChoiceIndex, FindsALabelOfTheKeysRowOrSaysWhy) {
  struct Case {
    const char* key;
    const char* label;
    std::optional<double> index;
    const char* error;
  };
  // A key that is missing and a label that is missing are refused in different words, so the
  // messages tell a wrong control from a wrong choice. A row without such a label, like a.s1.lvl,
  // is still a control.
  const Case cases[] = {
      {"a.s1.engine", "Off", 0.0, nullptr},
      {"b.s3.engine", "Sample", 3.0, nullptr},
      {"a.smp2.mode", "Play", 0.0, nullptr},
      {"a.smp2.mode", "Spectral", 2.0, nullptr},
      {"a.s1.engine", "sample", std::nullopt, "a.s1.engine has no choice sample"},
      {"a.s1.engine", "Sample ", std::nullopt, "a.s1.engine has no choice Sample "},
      {"a.s1.lvl", "Play", std::nullopt, "a.s1.lvl has no choice Play"},
      {"a.s4.engine", "Sample", std::nullopt, "a.s4.engine is not a control"},
  };
  for (const Case& c : cases) {
    const CommandResult<double> found = choice_index(param_table_view(), c.key, c.label);
    // The optional is tested for being set, not for its value, so an expected index of 0.0 takes
    // the success branch.
    if (c.index) {
      ASSERT_TRUE(found.has_value()) << c.key << " " << found.error().message;
      EXPECT_EQ(*found, *c.index) << c.key << " " << c.label;
    } else {
      ASSERT_FALSE(found.has_value()) << c.key;
      EXPECT_EQ(found.error(), invalid_params(c.error));
    }
  }
  // The view does find the key, so the refusal is about the label and not about the control. Index
  // 0 is not the key's place in the global table, and without that agreement there are no labels
  // to match.
  const std::vector<ParamRow> rows = {test_row("a.s1.engine", 0, 15, 1)};
  const RowTableView moved(rows);
  const CommandResult<double> elsewhere = choice_index(moved, "a.s1.engine", "Sample");
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_EQ(elsewhere.error(), invalid_params("a.s1.engine has no choice Sample"));
}

}  // namespace

TEST(JsonWholeNumber, TakesIntegersAndWholeFloatsBelowTheLimit) {
  // Doubles between 2^52 and 2^53 lie 1 apart, so the neighbour of 9e15 towards zero is
  // 8999999999999999, still a whole number.
  const double below_limit = std::nextafter(9e15, 0.0);
  struct Case {
    const char* what;
    nlohmann::json value;
    std::optional<std::int64_t> want;
  };
  // The 9e15 limit applies to floats. Integers pass over the whole signed 64-bit range, so
  // 9223372036854775807 is taken even when stored unsigned, and one more has no signed form. A
  // value of another JSON type gives nothing, not even the text "3".
  const Case cases[] = {
      {"whole float", 3.0, 3},
      {"fraction", 3.5, std::nullopt},
      {"the limit itself", 9e15, std::nullopt},
      {"negative limit", -9e15, std::nullopt},
      {"largest whole float below the limit", below_limit, static_cast<std::int64_t>(below_limit)},
      {"negative integer", -7, -7},
      {"negative zero", -0.0, 0},
      {"unsigned at the signed top", std::uint64_t{9223372036854775807ULL}, std::int64_t{9223372036854775807LL}},
      {"unsigned above the signed range", std::uint64_t{9223372036854775808ULL}, std::nullopt},
      {"signed bottom", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
      {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {"number as text", "3", std::nullopt},
      {"boolean", true, std::nullopt},
      {"null", nullptr, std::nullopt},
      {"array", nlohmann::json::array({3}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(json_whole_number(c.value), c.want) << c.what;
}

TEST(ParamNameIndex, ALaterRowOfOneKeyWins) {
  const std::vector<ParamRow> rows = {test_row("x.one", 0, 1, 0), test_row("x.two", 0, 1, 0),
                                      test_row("x.one", 0, 1, 0)};
  // The second argument is the index of the first row, so the three rows count as 10, 11 and 12.
  // x.one is entered at 10 and then again at 12, which replaces it.
  const ParamNameIndex index = build_param_name_index(rows, 10);
  EXPECT_EQ(param_index_by_name(index, "x.one"), std::uint16_t{12});
  EXPECT_EQ(param_index_by_name(index, "x.two"), std::uint16_t{11});
  EXPECT_EQ(param_index_by_name(index, "x.thr"), std::nullopt);
}

TEST(ParamNameIndex, GlobalLookupsGiveTheRowOfEachKey) {
  const std::vector<ParamRow>& rows = param_table();
  // Asking for i at every row also proves that the global keys are distinct: a repeated key has
  // one answer, so one of its rows would fail.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(param_index(rows[i].key), static_cast<std::uint16_t>(i)) << rows[i].key;
    ASSERT_EQ(param_row_find(param_table_view(), rows[i].key), static_cast<std::uint16_t>(i)) << rows[i].key;
  }
  // Keys compare byte for byte: no case folding, no trimming.
  for (const char* key : {"", "OUT.VOL", " out.vol", "out.vol ", "a.", "no.such.key"}) {
    EXPECT_EQ(param_index(key), std::nullopt) << key;
  }
}

TEST(ParamNameIndex, AViewsIndexIsLentForTheGlobalTableAndBuiltForAnother) {
  // The global table's index is shared: two asks give one object, which
  // finds every key where the global lookups do.
  const auto global = param_name_index(param_table_view());
  EXPECT_EQ(param_name_index(param_table_view()).get(), global.get());
  // Equal sizes show that the shared index holds as many distinct keys as one freshly built from
  // the same rows.
  EXPECT_EQ(global->size(), build_param_name_index(param_table(), 0).size());
  EXPECT_EQ(param_index_by_name(*global, param_table()[5].key), std::uint16_t{5});

  const std::vector<ParamRow> rows = {test_row("x.one", 0, 1, 0), test_row("x.two", 0, 1, 0),
                                      test_row("x.one", 0, 1, 0)};
  const RowTableView view(rows);
  const auto own = param_name_index(view);
  EXPECT_NE(own.get(), global.get());
  // Three rows give two entries because the second x.one replaces the first; its index is 2,
  // counted from the view's own start.
  EXPECT_EQ(own->size(), 2u);
  EXPECT_EQ(param_index_by_name(*own, "x.one"), std::uint16_t{2});
  EXPECT_EQ(param_index_by_name(*own, "x.two"), std::uint16_t{1});
  EXPECT_EQ(param_index_by_name(*own, param_table()[5].key), std::nullopt);

  // A copy of the global rows is another table: its index is its own.
  const RowTableView copy(param_table());
  EXPECT_NE(param_name_index(copy).get(), global.get());
}

TEST(ParamRowFind, AnotherTableIsSearchedThroughItsOwnView) {
  // A copy of the table is another table, though its rows are the same.
  const std::vector<ParamRow> rows = {test_row("x.one", 0, 1, 0), test_row(param_table()[0].key, 0, 1, 0)};
  const RowTableView view(rows);
  EXPECT_EQ(param_row_find(view, "x.one"), std::uint16_t{0});
  // The global table has this key at 0 and the view has it at 1, so the answer 1 must come from
  // the view's own rows.
  EXPECT_EQ(param_row_find(view, param_table()[0].key), std::uint16_t{1});
  EXPECT_EQ(param_row_find(view, param_table()[1].key), std::nullopt);
}

TEST(ParamRowFigures, AgreeingRowsGiveTheGlobalFiguresAtFullPrecision) {
  const std::uint16_t fine = row_with_fine_default();
  const ParamRow& global = param_table()[fine];
  // The copy ends just after the chosen row, so that row keeps both its key and its index, the two
  // things agreement rests on.
  std::vector<ParamRow> rows(param_table().begin(), param_table().begin() + fine + 1);
  // Same key at the same index: the view's own figures are not used.
  rows[fine].default_value = global.default_value + 1.0;
  rows[fine].min = global.min - 1.0;
  const RowTableView agreeing(rows);
  EXPECT_EQ(param_row_default(agreeing, fine), global.default_value);
  EXPECT_EQ(param_row_range(agreeing, fine), std::make_pair(global.min, global.max));
  EXPECT_EQ(param_row_default(param_table_view(), fine), global.default_value);

  // Another key at that index: the view's 32-bit figures, widened.
  rows[fine] = test_row("x.other", 0.1, 0.7, 0.3);
  const RowTableView other(rows);
  // The float nearest 0.3 widens to about 0.3000000119, so comparing with a plain 0.3 would fail.
  EXPECT_EQ(param_row_default(other, fine), static_cast<double>(0.3f));
  EXPECT_EQ(param_row_range(other, fine), std::make_pair(static_cast<double>(0.1f), static_cast<double>(0.7f)));

  // A view longer than the global table: rows past its end agree with none.
  std::vector<ParamRow> longer(param_table().begin(), param_table().end());
  longer.push_back(test_row("x.extra", 0, 2, 0.1));
  const RowTableView extended(longer);
  // The added row's index equals the size of the global table, one past its last row, so there is
  // nothing there to compare the key with.
  const auto extra = static_cast<std::uint16_t>(longer.size() - 1);
  EXPECT_EQ(param_row_default(extended, extra), static_cast<double>(0.1f));
}

TEST(ParamRowQuantise, RowsOfAnotherTableFollowTheirFlags) {
  using param_flags::kChoiceRow;
  using param_flags::kToggleRow;
  // The cases below name these rows by position, 0 to 5, so a new row belongs at the end. x.freq
  // and x.log differ in their law alone, which isolates what LogOff does at zero and below.
  const std::vector<ParamRow> rows = {
      test_row("x.switch", 0, 1, 1, kToggleRow),
      test_row("x.choice", 0, 4, 2, kChoiceRow),
      test_row("x.freq", 20, 20000, 440, 0, ParamLaw::LogOff),
      test_row("x.log", 20, 20000, 440, 0, ParamLaw::Log),
      test_row("x.both", 0, 4, 0, kToggleRow | kChoiceRow),
      test_row("x.choice.nan", 0, 4, 2.5, kChoiceRow),
  };
  const RowTableView view(rows);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::uint16_t row;
    double x;
    double want;
  };
  // A half rounds away from zero and the range is applied to the rounded value: 2.5 gives 3, and
  // -0.5 gives -1 and then 0. NaN is first replaced by the default, which then goes the same way,
  // so a default of 2.5 ends as 3. With LogOff, 0 is a valid result although the minimum is 20,
  // while 5 is raised to 20.
  const Case cases[] = {
      {"switch below half", 0, 0.49, 0.0},
      {"switch at half", 0, 0.5, 1.0},
      {"switch NaN takes the default", 0, nan, 1.0},
      {"choice half rounds up", 1, 2.5, 3.0},
      {"choice minus half rounds to -1, clamped", 1, -0.5, 0.0},
      {"choice above max", 1, 4.6, 4.0},
      {"zero-off law below zero is off", 2, -1.0, 0.0},
      {"zero-off law at zero is off", 2, 0.0, 0.0},
      {"zero-off law above zero clamps to min", 2, 5.0, 20.0},
      {"zero-off law above max", 2, 30000.0, 20000.0},
      {"log law below zero clamps to min", 3, -1.0, 20.0},
      {"NaN takes the default", 2, nan, 440.0},
      {"both flags: a switch", 4, 3.0, 1.0},
      {"NaN takes the default, brought into the row", 5, nan, 3.0},
  };
  for (const Case& c : cases) EXPECT_EQ(param_row_quantise(view, c.row, c.x), c.want) << c.what;
}

TEST(ParamRowQuantise, AgreeingRowsFollowTheGlobalRow) {
  // The global rows decide by their kind; a choice row carries no
  // switch flag, so its quantised value must be a choice index.
  const std::vector<ParamRow>& rows = param_table();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The maximum must be at least 2, or 1.5 could not round to 2 without being clamped.
    if (rows[i].kind != RowKind::Choice || rows[i].max < 2) continue;
    const auto index = static_cast<std::uint16_t>(i);
    // A switch would turn 1.5 into 1, so the result 2 shows that the row was treated as a choice.
    EXPECT_EQ(param_row_quantise(param_table_view(), index, 1.5), 2.0) << rows[i].key;
    EXPECT_EQ(param_row_quantise(param_table_view(), index, rows[i].max + 7.0), rows[i].max) << rows[i].key;
    // One such row is enough. Running out of rows reaches the failure below, so the test cannot
    // pass without having checked anything.
    return;
  }
  FAIL() << "the table holds no choice row of three or more choices";
}

}  // namespace pellam::param_lookups_tests
