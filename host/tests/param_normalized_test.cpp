#include "host/param_normalized.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/test_product_table.h"
#include "host/tests/test_rows.h"

namespace host {
namespace {

using testing::make_row;

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(PlainToNormalized, EachCurveKindPlacesAValueAsItsFormulaSays) {
  struct Case {
    CurveKind kind;
    double v, min, max;
    double expected;
  };
  const auto L = CurveKind::Linear;
  const auto G = CurveKind::Logarithmic;
  const auto D = CurveKind::Decibel;
  const auto O = CurveKind::LogarithmicWithOff;
  const std::vector<Case> cases = {
      {L, 5.0, 0.0, 10.0, 0.5},
      {L, 5.0, 3.0, 3.0, 0.0},
      {L, 20.0, 0.0, 10.0, 1.0},
      {L, kNotANumber, 0.0, 10.0, 0.0},
      {G, 200.0, 20.0, 2000.0, 0.5},
      {G, 20.0, 20.0, 2000.0, 0.0},
      {G, 5.0, 0.0, 10.0, 0.0},
      {G, 20000.0, 20.0, 2000.0, 1.0},
      {D, kNotANumber, -80.0, 6.0, 0.0},
      {D, -144.0, -200.0, 6.0, 0.0},
      {D, -70.0, -70.0, 6.0, 0.0},
      {D, -30.0, -90.0, -60.0, 1.0},
      // Below the knee of -60 the curve stays at its first step.
      {D, -100.0, -120.0, 6.0, 0.01},
      {D, -27.0, -120.0, 6.0, 0.01 + 0.99 * 33.0 / 66.0},
      {D, 6.0, -120.0, 6.0, 1.0},
      {O, 0.0, 0.001, 1.0, 0.0},
      {O, -1.0, 0.001, 1.0, 0.0},
      {O, 0.5, 0.0, 1.0, 0.0},
      {O, 0.0005, 0.001, 1.0, 0.01},
      {O, 0.001, 0.001, 1.0, 0.01},
      {O, std::sqrt(0.001), 0.001, 1.0, 0.01 + 0.99 * 0.5},
      {O, 5.0, 0.001, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(plain_to_normalized(c.kind, c.v, c.min, c.max), c.expected, 1e-12)
        << static_cast<int>(c.kind) << " " << c.v << " in " << c.min << ".." << c.max;
  }
}

class CurveTableTest : public ::testing::Test {
 protected:
  const ParamDesc& row(std::string_view key) const { return *find_param_row(product_.rows, key); }

  testing::TableProduct product_;
  testing::TestProductTable table_{product_.descriptor};
};

TEST_F(CurveTableTest, ClampForCurveKeepsTheDecibelFloorAndTheOffPositionElseClampsPlainly) {
  struct Case {
    std::string key;
    double value;
    double expected;
  };
  const std::vector<Case> cases = {
      {"gain", -200.0, -144.0},  // the floor, though the row's min is -60
      {"gain", -144.0, -144.0},
      {"gain", -143.0, -60.0},
      {"gain", -kInfinity, 0.0},  // not finite: the default
      {"gain", 10.0, 6.0},
      {"send", -1.0, 0.0},
      {"send", -0.0, 0.0},
      {"send", 0.0, 0.0},
      {"send", 0.0001, 0.001},
      {"send", kNotANumber, 0.5},
      {"lin", 5.0, 1.0},
      {"on", 0.7, 1.0},
      {"mode", 1.6, 2.0},
      // Beyond the curve table: plainly.
      {"spare", -3.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_for_curve(table_, row(c.key), c.value), c.expected) << c.key << " " << c.value;
  }
}

TEST_F(CurveTableTest, NormalizedForParamFollowsTheCurveWithATableAndIsLinearWithout) {
  EXPECT_FLOAT_EQ(normalized_for_param(&table_, row("freq"), 632.455532), 0.5f);
  EXPECT_FLOAT_EQ(normalized_for_param(nullptr, row("freq"), 10010.0), 0.5f);
  EXPECT_FLOAT_EQ(normalized_for_param(&table_, row("gain"), -200.0), 0.0f);
  EXPECT_FLOAT_EQ(normalized_for_param(&table_, row("gain"), 6.0), 1.0f);
  // The spare row has no curve: linear.
  EXPECT_FLOAT_EQ(normalized_for_param(&table_, row("spare"), 5.0), 0.5f);
  const ParamDesc flat = make_row(0, "flat", 3.0, 3.0, 3.0);
  EXPECT_EQ(normalized_for_param(nullptr, flat, 3.0), 0.0f);
}

TEST_F(CurveTableTest, ChangedParamIndicesComparesWhatTheHostSees) {
  const std::map<std::string, double> a = {{"lin", 0.5}, {"gain", -200.0}, {"send", kNotANumber}};
  const std::map<std::string, double> b = {{"lin", 0.5}, {"gain", -150.0}, {"send", 0.7}, {"freq", 20000.0}};
  // lin equal; gain both at the floor with the table; a NaN is clamped to
  // the default first, so send differs as 0.5 from 0.7; freq moved; rows
  // missing in both read as their defaults.
  EXPECT_EQ(changed_param_indices(product_.rows, &table_, a, b), (std::vector<std::uint32_t>{1, 3}));
  // Plainly both gains clamp to -60 as well; without a curve nothing new.
  EXPECT_EQ(changed_param_indices(product_.rows, nullptr, a, b), (std::vector<std::uint32_t>{1, 3}));
  const std::map<std::string, double> c = {{"gain", -100.0}};
  const std::map<std::string, double> d = {{"gain", -70.0}};
  // Below the knee the decibel curve shows no difference; the plain clamp
  // makes both -60 too.
  EXPECT_TRUE(changed_param_indices(product_.rows, &table_, c, d).empty());
}

}  // namespace
}  // namespace host
