/*
 * Checks how parameter rows bring plain values into range, place them on a 0 to 1 scale and back,
 * and fill a whole set of values. The tests build small tables with `row` and pass them to free
 * functions, so no state is shared between them. Results are compared exactly, without a
 * tolerance, so a change in the order of the arithmetic can show up here.
 */
#include "host/param_desc.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace host {
namespace {

constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ParamDesc row(std::uint32_t id, std::string key, ParamKind kind, double min, double max,
              double default_value) {
  ParamDesc desc;
  desc.id = id;
  desc.key = std::move(key);
  desc.kind = kind;
  desc.min = min;
  desc.max = max;
  desc.default_value = default_value;
  return desc;
}

TEST(ParamClamp, MakesAnyValueValidForItsRow) {
  // A toggle ignores its range; its default is 1 so that NaN shows the
  // default being taken before the toggle rule.
  const ParamDesc toggle = row(0, "on", ParamKind::Toggle, 0.0, 1.0, 1.0);
  // The range reaches below zero so that halves are tried on both sides: 2.5 gives 3 and -2.5
  // gives -3. Rounding halves to even would give 2 and -2.
  const ParamDesc choice = row(1, "wave", ParamKind::Choice, -4.0, 4.0, 2.0);
  const ParamDesc narrow_choice = row(2, "mode", ParamKind::Choice, 0.0, 3.0, 1.0);
  // The default of 0.25 is neither a limit nor zero, so a result of 0.25 proves that the default
  // was taken. Infinity gives 0.25 too, not the maximum of 1.
  const ParamDesc level = row(3, "level", ParamKind::Continuous, -1.0, 1.0, 0.25);
  const struct {
    const ParamDesc* desc;
    double in;
    double out;
  } cases[] = {
      {&toggle, 0.49, 0.0},
      {&toggle, 0.5, 1.0},
      {&toggle, 7.0, 1.0},
      {&toggle, -3.0, 0.0},
      {&toggle, kQuietNaN, 1.0},
      {&toggle, -kInf, 1.0},
      {&choice, 2.5, 3.0},
      {&choice, -2.5, -3.0},
      {&choice, 2.49, 2.0},
      {&choice, 9.0, 4.0},
      {&choice, kQuietNaN, 2.0},
      {&narrow_choice, -2.5, 0.0},
      {&narrow_choice, 2.5, 3.0},
      {&level, 0.3, 0.3},
      {&level, 5.0, 1.0},
      {&level, -5.0, -1.0},
      {&level, kQuietNaN, 0.25},
      {&level, kInf, 0.25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(param_clamp(*c.desc, c.in), c.out) << c.desc->key << " " << c.in;
  }
}

TEST(ParamNormalisation, IsLinearOverTheClampedRange) {
  const std::vector<ParamDesc> rows = {
      row(0, "cutoff", ParamKind::Continuous, 20.0, 220.0, 120.0),
      row(1, "fixed", ParamKind::Continuous, 3.0, 3.0, 3.0),
      row(2, "mode", ParamKind::Choice, 0.0, 3.0, 0.0),
      row(3, "on", ParamKind::Toggle, 0.0, 1.0, 0.0),
  };
  // (70 - 20) / (220 - 20) = 50 / 200 = 0.25.
  EXPECT_EQ(param_to_normalized(rows, 0, 70.0), 0.25);
  EXPECT_EQ(param_to_normalized(rows, 0, 1000.0), 1.0);  // clamped first
  EXPECT_EQ(param_to_normalized(rows, 0, kQuietNaN), 0.5);    // the default's position
  // With min equal to max the division would be by zero, so such a row answers 0 for any value.
  EXPECT_EQ(param_to_normalized(rows, 1, 3.0), 0.0);
  EXPECT_EQ(param_to_normalized(rows, 1, 99.0), 0.0);
  // A choice is rounded before it is placed: 1.4 becomes 1, a third of the way from 0 to 3.
  EXPECT_EQ(param_to_normalized(rows, 2, 1.4), 1.0 / 3.0);

  EXPECT_EQ(param_from_normalized(rows, 0, 0.25), 70.0);
  EXPECT_EQ(param_from_normalized(rows, 0, 2.0), 220.0);
  EXPECT_EQ(param_from_normalized(rows, 0, -1.0), 20.0);
  // In this direction a value that is not finite gives the row's minimum, not its default of 120.
  // Even plus infinity gives 20, while the finite 2.0 above is clamped to 1 and gives 220.
  EXPECT_EQ(param_from_normalized(rows, 0, kQuietNaN), 20.0);
  EXPECT_EQ(param_from_normalized(rows, 0, kInf), 20.0);
  EXPECT_EQ(param_from_normalized(rows, 0, -kInf), 20.0);
  EXPECT_EQ(param_from_normalized(rows, 1, 0.7), 3.0);
  EXPECT_EQ(param_from_normalized(rows, 2, 0.5), 2.0);  // 1.5 rounds away from zero
  EXPECT_EQ(param_from_normalized(rows, 3, 0.49), 0.0);
  EXPECT_EQ(param_from_normalized(rows, 3, 0.5), 1.0);
}

TEST(ParamNormalisation, AnIndexThatNamesNoValidRowGivesZero) {
  std::vector<ParamDesc> rows = {
      row(0, "a", ParamKind::Continuous, 10.0, 20.0, 15.0),
      row(7, "b", ParamKind::Continuous, 10.0, 20.0, 15.0),  // id is not its index
  };
  EXPECT_EQ(param_to_normalized(rows, 0, 15.0), 0.5);
  // A row counts only when its id equals its index. The second row is reached neither by its index
  // 1 nor by its id 7, which is past the end.
  EXPECT_EQ(param_to_normalized(rows, 1, 15.0), 0.0);
  EXPECT_EQ(param_to_normalized(rows, 2, 15.0), 0.0);
  EXPECT_EQ(param_to_normalized(rows, 7, 15.0), 0.0);
  EXPECT_EQ(param_from_normalized(rows, 1, 0.5), 0.0);
  EXPECT_EQ(param_from_normalized(rows, 2, 0.5), 0.0);
  EXPECT_EQ(param_from_normalized({}, 0, 0.5), 0.0);
}

TEST(NormalizeParams, GivesOneClampedValuePerRow) {
  // The keys are not in alphabetical order, so table order and map order can be told apart further
  // down.
  const std::vector<ParamDesc> rows = {
      row(0, "z_level", ParamKind::Continuous, 0.0, 1.0, 0.5),
      row(1, "a_on", ParamKind::Toggle, 0.0, 1.0, 0.0),
      row(2, "m_mode", ParamKind::Choice, 0.0, 3.0, 7.0),  // default outside the range
      row(3, "q_gain", ParamKind::Continuous, -1.0, 1.0, 0.0),
  };
  const std::map<std::string, double> given = {
      {"z_level", 3.0}, {"a_on", 0.7}, {"q_gain", kQuietNaN}, {"unknown", 1.0}};

  // The missing `m_mode` takes its default 7, which is then clamped to 3. The NaN becomes the
  // default 0, and the unknown key is dropped.
  const std::map<std::string, double> expected = {
      {"a_on", 1.0}, {"m_mode", 3.0}, {"q_gain", 0.0}, {"z_level", 1.0}};
  EXPECT_EQ(normalize_params(rows, given), expected);

  // Unclamped and in table order, for writers that must show what was given.
  const std::vector<std::pair<std::string, double>> pairs = {
      {"z_level", 3.0}, {"a_on", 0.7}, {"m_mode", 7.0}, {"q_gain", kQuietNaN}};
  const auto got = param_pairs(rows, given);
  ASSERT_EQ(got.size(), pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(got[i].first, pairs[i].first);
    // NaN never equals itself, so a plain comparison would fail even when the right value came
    // back.
    if (std::isnan(pairs[i].second)) {
      EXPECT_TRUE(std::isnan(got[i].second)) << got[i].first;
    } else {
      EXPECT_EQ(got[i].second, pairs[i].second) << got[i].first;
    }
  }
}

}  // namespace
}  // namespace host
