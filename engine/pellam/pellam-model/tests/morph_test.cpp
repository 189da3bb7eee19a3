/*
 * Checks how a sound is blended between four numbered corners of a square pad: first the reading
 * of the corner numbers and the whole percentages, then the blended state itself. The cases build
 * variations as JSON, place them at the corners, morph at a position and read single values back
 * by key. What a row does depends on its kind: continuous rows blend by weight, switches, choices,
 * routes and assignments follow the nearest corner, and structural rows keep the current value and
 * are reported as held. Rows are looked up in the real parameter table, so the cases depend on the
 * attributes listed beside the key constants.
 */
#include "engine/pellam/pellam-model/morph.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::morph_tests {
namespace {

using nlohmann::json;

// Serves both as a bad input and as the answer for a missing key. It compares unequal even to
// itself, so an equality check against it fails.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Rows of the table the cases lean on, each picked for one attribute: a
// logarithmic cutoff (20..20000), a linear curve (-1..1), a switch, a choice
// (0..15), a whole-step octave (1..4), a count (1..64), a route amount
// (-1..1), and two structural choices in that table order.
constexpr std::string_view kLogRow = "a.f1.cut";
constexpr std::string_view kLinearRow = "env.1.curve";
constexpr std::string_view kSwitchRow = "lfo.1.sync";
constexpr std::string_view kChoiceRow = "lfo.1.shape";
constexpr std::string_view kStepRow = "a.pat.oct";
constexpr std::string_view kCountRow = "rnd.1.steps";
constexpr std::string_view kAmountRow = "mod.5.amount";
constexpr std::string_view kRackRow = "fxa.slot1";
constexpr std::string_view kEngineRow = "a.s1.engine";

// An unknown key records a failure and then falls back to row 0, so the returned reference stays
// valid and the test can run on. ASSERT_TRUE cannot be used here because it returns without a
// value.
const ParamRow& global_row(std::string_view key) {
  const std::optional<std::uint16_t> index = param_index(key);
  EXPECT_TRUE(index.has_value()) << key;
  return param_table()[index.value_or(0)];
}

// A missing key fails here and yields NaN, so the caller's own comparison fails as well instead of
// passing on a made-up number.
double param(const SoundState& state, std::string_view key) {
  const auto found = state.params.find(std::string(key));
  EXPECT_NE(found, state.params.end()) << key;
  return found == state.params.end() ? kNan : found->second;
}

// The members of extra, such as routes or assign, sit beside n and params. Both of those are
// written last and replace members of the same name in extra.
json variation(int n, json params, json extra = json::object()) {
  json v = std::move(extra);
  v["n"] = n;
  v["params"] = std::move(params);
  return v;
}

// Variations 1..4 at the default corners, each setting the one key to its
// corner's value.
std::vector<json> four_corners(std::string_view key, const std::array<double, 4>& values) {
  std::vector<json> rows;
  // Array index i becomes variation number i + 1, because the corners refer to variations by
  // number and 0 stands for the base.
  for (int i = 0; i < 4; ++i) rows.push_back(variation(i + 1, json{{std::string(key), values[i]}}));
  return rows;
}

// Defaults serve as both the current state and the base, so a difference in the result can come
// only from the variations and the position.
MorphResult morph_at(const std::vector<json>& variations, double x, double y,
                     const MorphCorners& corners = {1, 2, 3, 4}) {
  const SoundState base = SoundState::from_defaults();
  return morph_states(base, base, variations, corners, x, y);
}

}  // namespace

// Two kinds of fault are told apart. A value that is no array of exactly four elements gives the
// defaults 1 to 4 as a whole, while a bad element inside a four-element array becomes 0 and leaves
// its neighbours alone. In [2, 0, 9, 3.5] the 9 is above 8 and 3.5 is a fraction, so the result is
// {2, 0, 0, 0}.
TEST(ReadCorners, TakesFourWholeNumbersUpToEightElseTheDefaults) {
  struct Case {
    const char* what;
    std::optional<json> corners;
    MorphCorners want;
  };
  const Case cases[] = {
      {"absent", std::nullopt, {1, 2, 3, 4}},
      {"three elements", json::array({1, 2, 3}), {1, 2, 3, 4}},
      {"five elements", json::array({1, 2, 3, 4, 5}), {1, 2, 3, 4}},
      {"no array", json{{"a", 1}}, {1, 2, 3, 4}},
      {"bad elements give 0 one by one", json::array({2, 0, 9, 3.5}), {2, 0, 0, 0}},
      {"whole floats and the base", json::array({8.0, 0, 5, 1}), {8, 0, 5, 1}},
      {"negatives, texts and null", json::array({-1, "3", nullptr, 7}), {0, 0, 0, 7}},
  };
  for (const Case& c : cases) {
    std::map<std::string, json> members{{"name", "x"}};
    // The absent case leaves the member out altogether, which is not the same as storing a null.
    if (c.corners) members["corners"] = *c.corners;
    EXPECT_EQ(read_corners(members), c.want) << c.what;
  }
}

// Each weight is taken times 100 and floored, then the points missing from 100 go out one per
// corner, largest remainder first and lower corner first on a tie. For 12.6, 25.4, 31 and 31 the
// floors add up to 99, and the last point goes to corner 1 for its 0.6, giving 13. The sum is 100
// only when the weights add up to 1: a lone 0.29 ends at 30, 1, 1, 1, and three halves end at 150
// with nothing taken away.
TEST(CornerPercentages, FloorsThenLeftoverPointsByRemainder) {
  struct Case {
    const char* what;
    std::array<double, 4> weights;
    std::array<std::uint8_t, 4> want;
  };
  const Case cases[] = {
      {"a third along", {2.0 / 3.0, 1.0 / 3.0, 0, 0}, {67, 33, 0, 0}},
      {"the centre", {0.25, 0.25, 0.25, 0.25}, {25, 25, 25, 25}},
      {"three equal remainders: corner 1 first", {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 0}, {34, 33, 33, 0}},
      {"largest remainder wins over corner order", {0.126, 0.254, 0.31, 0.31}, {13, 25, 31, 31}},
      {"a product just under a whole stays whole", {0.29, 0.71, 0, 0}, {29, 71, 0, 0}},
      {"short of a whole: a point each at most, 28.999999999999996 is 29", {0.29, 0, 0, 0}, {30, 1, 1, 1}},
      {"negative weights count as 0", {-0.5, 0.5, 0.5, 0.5}, {0, 50, 50, 50}},
      {"one corner", {0, 0, 0, 1}, {0, 0, 0, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(corner_percentages(c.weights), c.want) << c.what;
}

// The weights are (1-x)(1-y), x(1-y), (1-x)y and xy for corners 1 to 4. The position is first
// limited to 0..1 on each axis, so (-2, 5) becomes (0, 1), which is corner 3. NaN has no nearest
// edge and counts as 0.5 on its own axis without touching the other.
TEST(MorphStates, WeighsTheCornersBilinearlyFromAClampedPosition) {
  struct Case {
    const char* what;
    double x;
    double y;
    std::array<double, 4> weights;
    std::array<std::uint8_t, 4> percent;
  };
  const Case cases[] = {
      {"corner 1", 0, 0, {1, 0, 0, 0}, {100, 0, 0, 0}},
      {"a third along x", 1.0 / 3.0, 0, {2.0 / 3.0, 1.0 / 3.0, 0, 0}, {67, 33, 0, 0}},
      {"the centre", 0.5, 0.5, {0.25, 0.25, 0.25, 0.25}, {25, 25, 25, 25}},
      {"off the pad clamps", -2, 5, {0, 0, 1, 0}, {0, 0, 100, 0}},
      {"NaN x is the middle", kNan, 1, {0, 0, 0.5, 0.5}, {0, 0, 50, 50}},
      {"NaN y is the middle", 1, kNan, {0, 0.5, 0, 0.5}, {0, 50, 0, 50}},
  };
  for (const Case& c : cases) {
    // No variation is stored, yet the corner numbers come back as they were passed. Weights and
    // percentages depend on the position alone.
    const MorphResult result = morph_at({}, c.x, c.y, {3, 0, 8, 1});
    for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(result.weights[i], c.weights[i]) << c.what << " " << i;
    EXPECT_EQ(result.percent, c.percent) << c.what;
    EXPECT_EQ(result.corners, (MorphCorners{3, 0, 8, 1})) << c.what;
  }
}

// Values are turned into positions on the control's travel, weighted there and turned back.
// Halfway between 100 and 10000 on a logarithmic row is the geometric mean 1000, where a plain
// mean would give 5050.
TEST(MorphStates, BlendsOnTheControlsTravelNotOnTheValues) {
  const ParamRow& row = global_row(kLogRow);
  ASSERT_EQ(row.law, ParamLaw::Log);
  const MorphResult result = morph_at(four_corners(kLogRow, {100, 10000, 100, 10000}), 0.5, 0);
  EXPECT_NEAR(param(result.state, kLogRow), 1000.0, 1000.0 * 1e-12);

  // A linear row blends to the weighted mean of its values.
  const MorphResult linear = morph_at(four_corners(kLinearRow, {-1, 1, 0.5, 0}), 0.25, 0.5);
  // At (0.25, 0.5) the weights are 0.375, 0.125, 0.375 and 0.125. Corner 4 holds 0 and drops out
  // of the sum, which comes to -0.0625.
  EXPECT_NEAR(param(linear.state, kLinearRow), 0.375 * -1 + 0.125 * 1 + 0.375 * 0.5, 1e-12);
}

// On an exact corner one weight is 1 and the stored value must come back bit for bit, hence the
// exact comparison. Sending it through the law and back could change its last digits and so alter
// a sound merely by visiting its corner.
TEST(MorphStates, ExactCornersTakeTheirValueWithoutTheLaw) {
  const ParamRow& row = global_row(kLogRow);
  // A value that the law's round trip does not give back exactly, so that a
  // blend through the law would show.
  double value = 0.0;
  for (double v = 100.0; v < 200.0; v += 0.1) {
    if (param_from_unit(row, param_to_unit(row, v)) != v) {
      value = v;
      break;
    }
  }
  // Without such a value the comparisons below could not tell a direct copy from a blend, so the
  // test stops here.
  ASSERT_NE(value, 0.0) << "every candidate survived the law's round trip";
  struct Case {
    const char* what;
    double x;
    double y;
    std::size_t corner;
  };
  const Case cases[] = {{"corner 1", 0, 0, 0}, {"corner 2", 1, 0, 1}, {"corner 3", 0, 1, 2}, {"corner 4", 1, 1, 3}};
  for (const Case& c : cases) {
    // The other three corners hold different values, so picking the wrong corner would show too.
    std::array<double, 4> values{300, 400, 500, 600};
    values[c.corner] = value;
    const MorphResult result = morph_at(four_corners(kLogRow, values), c.x, c.y);
    EXPECT_EQ(param(result.state, kLogRow), value) << c.what;
  }
}

TEST(MorphStates, WholeNumberRowsNeverComeOutFractional) {
  // Every whole-step range row of the table, blended between its ends.
  int checked = 0;
  std::vector<json> variations;
  json low = json::object();
  json high = json::object();
  std::vector<const ParamRow*> rows;
  for (const ParamRow& row : param_table()) {
    // A row counts as whole-step when it is displayed as a count or when its blend field is 0;
    // either one is enough.
    const bool whole = row.display == ValueDisplay::Count || row.blend == 0;
    if (row.kind != RowKind::Continuous || !whole || (row.flags & param_flags::kNotAutomated) != 0 ||
        (row.flags & param_flags::kProject) != 0) {
      continue;
    }
    low[row.key] = row.min;
    high[row.key] = row.max;
    rows.push_back(&row);
  }
  // With no matching row the loops below would check nothing and still pass.
  ASSERT_FALSE(rows.empty());
  // Low and high ends alternate around the square, so the weight of the high end is x(1-y) +
  // (1-x)y. It rises with x at y = 0, stays at 0.5 for every x at y = 0.5, and falls with x at y =
  // 0.83.
  variations.push_back(variation(1, low));
  variations.push_back(variation(2, high));
  variations.push_back(variation(3, high));
  variations.push_back(variation(4, low));
  for (const double x : {0.1, 0.2, 0.3, 0.37, 0.5, 0.61, 0.77, 0.9}) {
    for (const double y : {0.0, 0.15, 0.5, 0.83}) {
      const MorphResult result = morph_at(variations, x, y);
      for (const ParamRow* row : rows) {
        const double v = param(result.state, row->key);
        // The value must equal its own rounding exactly. The two range checks that follow make
        // sure that rounding does not step past an end of the row.
        EXPECT_EQ(v, std::round(v)) << row->key << " at " << x << ", " << y;
        EXPECT_GE(v, row->min) << row->key;
        EXPECT_LE(v, row->max) << row->key;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);

  // The halfway point of 1 and 2 on a whole-step row is 1.5 on its travel,
  // which goes away from zero.
  const MorphResult half = morph_at(four_corners(kStepRow, {1, 2, 1, 2}), 0.5, 0);
  EXPECT_EQ(param(half.state, kStepRow), 2.0);
  const MorphResult count = morph_at(four_corners(kCountRow, {1, 64, 1, 64}), 0.3, 0);
  const ParamRow& count_row = global_row(kCountRow);
  // The expected value is computed through the row's own law and rounded last. Rounding the corner
  // values or their travel positions earlier would give another result.
  EXPECT_EQ(param(count.state, kCountRow),
            std::round(param_from_unit(count_row, 0.3 * param_to_unit(count_row, 64) +
                                                      0.7 * param_to_unit(count_row, 1))));
}

// The nearest corner has index (x >= 0.5) + 2 * (y >= 0.5), so a position on a half line goes to
// the higher side. At (0.5, 0.2) corners 1 and 2 weigh the same and corner 2 is taken. NaN counts
// as 0.5 and therefore lands on the higher side too.
TEST(MorphStates, SwitchesAndChoicesTakeTheNearestCorner) {
  struct Case {
    const char* what;
    double x;
    double y;
    int corner;  // 0..3
  };
  const Case cases[] = {
      {"just inside corner 1", 0.49, 0.49, 0}, {"the centre is corner 4", 0.5, 0.5, 3},
      {"x on the half line", 0.5, 0.2, 1},     {"y on the half line", 0.2, 0.5, 2},
      {"NaN x is the right-hand side", kNan, 0, 1},
  };
  // Corner i holds the switch at i % 2 and the choice at 10 + i, so the
  // value names its corner.
  std::vector<json> rows;
  for (int i = 0; i < 4; ++i) {
    rows.push_back(variation(i + 1, json{{std::string(kSwitchRow), i % 2}, {std::string(kChoiceRow), 10 + i}}));
  }
  for (const Case& c : cases) {
    const MorphResult result = morph_at(rows, c.x, c.y);
    EXPECT_EQ(param(result.state, kSwitchRow), c.corner % 2) << c.what;
    EXPECT_EQ(param(result.state, kChoiceRow), 10 + c.corner) << c.what;
  }
}

// A structural row is never changed by a morph. A corner is held when one of its structural values
// differs from the current state, and each such row is named once, in table order, however many
// corners differ in it.
TEST(MorphStates, StructuralRowsKeepTheCurrentValueAndAreListedOnce) {
  // The order expected in held_keys below rests on the rack row coming before the engine row in
  // the table.
  ASSERT_LT(param_index(kRackRow), param_index(kEngineRow));
  SoundState current = SoundState::from_defaults();
  current.params[std::string(kRackRow)] = 4;
  const SoundState base = current;
  // Corner 2 changes both rows, corner 3 only the rack slot; corner 4 sets
  // the rack slot to the current value. The rack row comes first in the
  // table.
  const std::vector<json> rows = {
      variation(2, json{{std::string(kRackRow), 7}, {std::string(kEngineRow), 3}}),
      variation(3, json{{std::string(kRackRow), 9}}),
      variation(4, json{{std::string(kRackRow), 4}}),
  };
  for (const double x : {0.0, 0.5, 1.0}) {
    // The three positions are corner 3, the centre and corner 2. Even directly on a corner that
    // asks for another rack slot the current 4 stays, and the held list is the same at each
    // position.
    const MorphResult result = morph_states(current, base, rows, {1, 2, 3, 4}, x, 1.0 - x);
    EXPECT_EQ(param(result.state, kRackRow), 4.0) << x;
    EXPECT_EQ(param(result.state, kEngineRow), param(current, kEngineRow)) << x;
    EXPECT_EQ(result.held_keys, (std::vector<std::string>{std::string(kRackRow), std::string(kEngineRow)})) << x;
    EXPECT_EQ(result.held, (std::array<bool, 4>{false, true, true, false})) << x;
    // The same flags can be had from the states and corners alone, without a position or a morph,
    // and both ways must agree.
    EXPECT_EQ(SoundState::held_corners(current, base, rows, {1, 2, 3, 4}), result.held) << x;
  }
  // Nothing differs: nothing held.
  const MorphResult calm = morph_states(current, base, {}, {1, 2, 3, 4}, 0.3, 0.3);
  EXPECT_TRUE(calm.held_keys.empty());
  EXPECT_EQ(calm.held, (std::array<bool, 4>{}));

  // A NaN current value differs from every corner.
  SoundState odd = current;
  odd.params[std::string(kRackRow)] = kNan;
  // NaN at every corner too: still no match.
  const MorphResult nan = morph_states(odd, odd, {}, {1, 2, 3, 4}, 0.3, 0.3);
  EXPECT_EQ(nan.held_keys, (std::vector<std::string>{std::string(kRackRow)}));
  EXPECT_EQ(nan.held, (std::array<bool, 4>{true, true, true, true}));
}

// A corner without the route counts its amount as 0, whatever amount it has stored. The amount
// blends by weight while the route itself follows the nearest corner, so at x = 0.25 the result
// carries a blended amount but no route in slot 5.
TEST(MorphStates, RouteAmountsBlendFromNothingWhereACornerLacksTheRoute) {
  SoundState base = SoundState::from_defaults();
  // A stale amount without its route must not pull the blend.
  base.params[std::string(kAmountRow)] = 0.5;
  const json route = {{"slot", 5}, {"src", "lfo.1"}, {"dst", "a.f1.cut"}};
  const std::vector<json> rows = {
      variation(2, json{{std::string(kAmountRow), 0.8}}, json{{"routes", json::array({route})}}),
  };
  const ParamRow& row = global_row(kAmountRow);
  struct Case {
    const char* what;
    double x;
    bool has_route;
  };
  const Case cases[] = {{"nearest is corner 2", 0.5, true}, {"nearest is corner 1", 0.25, false}};
  for (const Case& c : cases) {
    const MorphResult result = morph_states(base, base, rows, {1, 2, 3, 4}, c.x, 0);
    const double want = param_from_unit(row, (1 - c.x) * param_to_unit(row, 0) + c.x * param_to_unit(row, 0.8));
    EXPECT_DOUBLE_EQ(param(result.state, kAmountRow), want) << c.what;
    EXPECT_EQ(result.state.routes.contains(5), c.has_route) << c.what;
    if (c.has_route) {
      EXPECT_EQ(result.state.routes.at(5), route) << c.what;
    }
  }
  // Halfway between 0 and 0.8 is 0.4; the stale 0.5 of corner 1 would have pushed it higher.
  EXPECT_DOUBLE_EQ(param(morph_states(base, base, rows, {1, 2, 3, 4}, 0.5, 0).state, kAmountRow), 0.4);
}

// The route map is taken whole from one corner and not merged: at (0.2, 0.8) just slot 3 is there,
// at (0.8, 0.8) just slot 9. Corner 4 stores no assignments, so it shows those of the base, which
// is the same state as the current one here.
TEST(MorphStates, RoutesAndAssignmentsComeFromTheNearestCorner) {
  SoundState current = SoundState::from_defaults();
  current.assign["a.s1"] = "live";
  const json route3 = {{"slot", 3}, {"src", "lfo.2"}, {"dst", "a.f1.cut"}};
  const json route9 = {{"slot", 9}, {"src", "lfo.3"}, {"dst", "a.f1.cut"}};
  const std::vector<json> rows = {
      variation(3, json::object(), json{{"routes", json::array({route3})}, {"assign", {{"a.s1", "three"}}}}),
      variation(4, json::object(), json{{"routes", json::array({route9})}}),
  };
  const MorphResult at3 = morph_states(current, current, rows, {1, 2, 3, 4}, 0.2, 0.8);
  EXPECT_EQ(at3.state.routes, (std::map<std::uint8_t, json>{{3, route3}}));
  EXPECT_EQ(at3.state.assign, (std::map<std::string, std::string>{{"a.s1", "three"}}));
  const MorphResult at4 = morph_states(current, current, rows, {1, 2, 3, 4}, 0.8, 0.8);
  EXPECT_EQ(at4.state.routes, (std::map<std::uint8_t, json>{{9, route9}}));
  EXPECT_EQ(at4.state.assign, current.assign);
}

// A corner whose number matches no stored variation reads the base. Number 5 must not match the
// stored 5.5 by truncation, a row without a number is passed over, and of two rows numbered 2 the
// first wins.
TEST(MorphStates, CornersWithoutAStoredVariationAreTheBase) {
  SoundState base = SoundState::from_defaults();
  base.params[std::string(kLogRow)] = 100;
  const std::vector<json> rows = {
      variation(2, json{{std::string(kLogRow), 10000}}),
      // Only the first row of a number counts.
      variation(2, json{{std::string(kLogRow), 20}}),
      json{{"n", 5.5}, {"params", {{std::string(kLogRow), 20}}}},
      json{{"params", {{std::string(kLogRow), 20}}}},
  };
  struct Case {
    const char* what;
    MorphCorners corners;
  };
  // Corner 1 is number 0, 7 or 5 (none of them stored), corner 2 is 2.
  const Case cases[] = {{"the base", {0, 2, 0, 0}}, {"a number none holds", {7, 2, 7, 7}}, {"a fraction", {5, 2, 5, 5}}};
  for (const Case& c : cases) {
    // These are positions in the corner array, not variation numbers. Position 1 is left out
    // because it holds variation 2, which is stored.
    for (std::size_t i : {0u, 2u, 3u}) {
      EXPECT_EQ(corner_state(base, rows, c.corners, i).params, base.params) << c.what << " " << i;
    }
    EXPECT_EQ(param(corner_state(base, rows, c.corners, 1), kLogRow), 10000) << c.what;
    const MorphResult result = morph_states(base, base, rows, c.corners, 0.5, 0);
    // The base's 100 and the first row's 10000 meet at 1000 on the logarithmic travel. Taking the
    // later row's 20 would end near 44.7.
    EXPECT_NEAR(param(result.state, kLogRow), 1000.0, 1e-9) << c.what;
  }
}

// Rows outside the Sound and keys missing from the table come from the current state, not from the
// base or the blend. The base holds 0.9 for xy.x and the morph runs at x = 0.4, yet the current
// 0.3 remains: the position passed in is not written back to the state.
TEST(MorphStates, LeavesThePadStateOnlyRowsAndUnknownKeysAsTheyAre) {
  SoundState current = SoundState::from_defaults();
  current.params["xy.x"] = 0.3;
  current.params["xy.mode"] = 1;
  current.params["out.quality"] = 2;  // kept outside the Sound
  current.params["no.such.key"] = -4;
  SoundState base = SoundState::from_defaults();
  base.params["xy.x"] = 0.9;
  const MorphResult result = morph_states(current, base, four_corners(kLogRow, {100, 200, 300, 400}), {1, 2, 3, 4},
                                          0.4, 0.6);
  EXPECT_EQ(param(result.state, "xy.x"), 0.3);
  EXPECT_EQ(param(result.state, "xy.mode"), 1);
  EXPECT_EQ(param(result.state, "out.quality"), 2);
  // A row outside the Sound is never a reason to hold a corner.
  EXPECT_TRUE(result.held_keys.empty());
  EXPECT_EQ(result.held, (std::array<bool, 4>{}));
  EXPECT_EQ(param(result.state, "no.such.key"), -4);
}

}  // namespace pellam::morph_tests
