/*
 * Checks the scalar math routines against a table of edge inputs and against the platform's
 * functions in dense sweeps. The table reaches the double and the f32 routines through one
 * function pointer type, so the f32 ones go through small adapters. The tables use EXPECT and
 * report each bad row, while the sweeps use ASSERT and stop at the first x that fails. The tests
 * share constants but no changing state, so they can run in any order.
 */
#include "engine/pellam/pellam-dsp/series_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <algorithm>

#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each adapter narrows its argument to f32 and widens the result, which loses nothing. An input
// such as -143.9 therefore reaches the routine as the nearest f32, and the wanted value or its
// tolerance has to allow for that.
double f_exp2_f32(double x) { return exp2_f32(static_cast<float>(x)); }
double f_log2_f32(double x) { return log2_f32(static_cast<float>(x)); }
double f_db_to_gain(double x) { return db_to_gain(static_cast<float>(x)); }
double f_gain_to_db(double x) { return gain_to_db(static_cast<float>(x)); }
double f_cents(double x) { return cents_to_ratio(static_cast<float>(x)); }
double f_sin_f32(double x) { return sin_turns_f32(static_cast<float>(x)); }
double f_cos_f32(double x) { return cos_turns_f32(static_cast<float>(x)); }
double f_tanh(double x) { return tanh_f32(static_cast<float>(x)); }

// Every routine's stated values and a few interior points; a tolerance of 0
// means the value is exact.
TEST(SeriesMath, EdgeTable) {
  const struct {
    // Printed with the input on a failure, since the function pointer alone would not tell which
    // routine a row tests.
    const char* name;
    double (*fn)(double);
    double in;
    double want;
    double tolerance;
  } cases[] = {
      {"exp2", exp2_series, kNaN, 0.0, 0},
      {"exp2", exp2_series, 0.0, 1.0, 0},
      {"exp2", exp2_series, 1.0, 2.0, 0},
      {"exp2", exp2_series, 10.0, 1024.0, 0},
      {"exp2", exp2_series, -3.0, 0.125, 0},
      {"exp2", exp2_series, 1023.0, std::ldexp(1.0, 1023), 0},
      {"exp2", exp2_series, kInf, std::ldexp(1.0, 1023), 0},
      {"exp2", exp2_series, 5000.0, std::ldexp(1.0, 1023), 0},
      {"exp2", exp2_series, -1022.5, std::ldexp(1.0, -1022), 0},
      {"exp2", exp2_series, -5000.0, std::ldexp(1.0, -1022), 0},
      {"exp2", exp2_series, -kInf, std::ldexp(1.0, -1022), 0},
      {"exp2", exp2_series, 0.5, 1.4142135623730951, 4e-16},
      {"exp2", exp2_series, -3.25, 0.10511205190671431, 1e-16},
      {"exp2", exp2_series, 0.999999, 1.9999986137061192, 1e-15},
      {"log2", log2_series, 0.0, -1074.0, 0},
      {"log2", log2_series, -1.0, -1074.0, 0},
      {"log2", log2_series, -kInf, -1074.0, 0},
      {"log2", log2_series, kNaN, -1074.0, 0},
      {"log2", log2_series, kInf, 1024.0, 0},
      {"log2", log2_series, 1.0, 0.0, 0},
      {"log2", log2_series, 2.0, 1.0, 0},
      {"log2", log2_series, 0.25, -2.0, 0},
      {"log2", log2_series, std::numeric_limits<double>::denorm_min(), -1074.0, 0},
      {"log2", log2_series, std::numeric_limits<double>::max(), 1024.0, 1e-12},
      // Folded: m = 0.75, e = 1.
      {"log2", log2_series, 1.5, 0.5849625007211562, 2e-16},
      {"log2", log2_series, 0.75, -0.4150374992788438, 2e-16},
      {"log2", log2_series, 1e-310, -1029.7977094150824, 1e-12},
      {"log2", log2_series, 1000.0, 9.965784284662087, 4e-15},
      {"exp2_f32", f_exp2_f32, 3.0, 8.0, 0},
      {"log2_f32", f_log2_f32, 8.0, 3.0, 0},
      {"db_to_gain", f_db_to_gain, -144.0, 0.0, 0},
      {"db_to_gain", f_db_to_gain, -200.0, 0.0, 0},
      {"db_to_gain", f_db_to_gain, kNaN, 0.0, 0},
      {"db_to_gain", f_db_to_gain, 0.0, 1.0, 0},
      {"db_to_gain", f_db_to_gain, -20.0, 0.1, 1e-8},
      {"db_to_gain", f_db_to_gain, -143.9, 6.38263e-8, 1e-12},
      {"gain_to_db", f_gain_to_db, 0.0, -144.0, 0},
      {"gain_to_db", f_gain_to_db, -1.0, -144.0, 0},
      {"gain_to_db", f_gain_to_db, kNaN, -144.0, 0},
      {"gain_to_db", f_gain_to_db, 1e-10, -144.0, 0},
      {"gain_to_db", f_gain_to_db, 1.0, 0.0, 0},
      {"gain_to_db", f_gain_to_db, 10.0, 20.0, 2e-6},
      {"cents_to_ratio", f_cents, 1200.0, 2.0, 0},
      {"cents_to_ratio", f_cents, -1200.0, 0.5, 0},
      {"cents_to_ratio", f_cents, 0.0, 1.0, 0},
      {"cents_to_ratio", f_cents, kNaN, 0.0, 0},
      {"cents_to_ratio", f_cents, 700.0, 1.4983070768766815, 2e-7},
      {"sin_turns", sin_turns, 0.0, 0.0, 0},
      {"sin_turns", sin_turns, 0.5, 0.0, 0},
      {"sin_turns", sin_turns, -0.5, 0.0, 0},
      {"sin_turns", sin_turns, 3.5, 0.0, 0},
      {"sin_turns", sin_turns, 4e15, 0.0, 0},
      {"sin_turns", sin_turns, -4e15, 0.0, 0},
      {"sin_turns", sin_turns, kNaN, 0.0, 0},
      {"sin_turns", sin_turns, kInf, 0.0, 0},
      {"sin_turns", sin_turns, 0.25, 1.0, 3e-16},
      {"sin_turns", sin_turns, -0.25, -1.0, 3e-16},
      {"sin_turns", sin_turns, 0.125, 0.7071067811865476, 2e-16},
      {"sin_turns", sin_turns, 0.6, -0.5877852522924731, 3e-16},
      {"sin_turns", sin_turns, 1e6 + 0.75, -1.0, 3e-16},
      {"sin_turns_f32", f_sin_f32, kInf, 0.0, 0},
      {"sin_turns_f32", f_sin_f32, -kInf, 0.0, 0},
      {"sin_turns_f32", f_sin_f32, kNaN, 0.0, 0},
      {"cos_turns_f32", f_cos_f32, kNaN, 1.0, 0},
      {"cos_turns_f32", f_cos_f32, kInf, 1.0, 0},
      {"cos_turns_f32", f_cos_f32, 0.0, static_cast<float>(sin_turns(0.25)), 0},
      {"cos_turns_f32", f_cos_f32, 0.5, -1.0, 0},
      {"tanh_f32", f_tanh, kNaN, 0.0, 0},
      {"tanh_f32", f_tanh, 0.0, 0.0, 0},
      {"tanh_f32", f_tanh, 20.5, 1.0, 0},
      {"tanh_f32", f_tanh, 1000.0, 1.0, 0},
      {"tanh_f32", f_tanh, -kInf, -1.0, 0},
      {"tanh_f32", f_tanh, 1.0, 0.7615941559557649, 1e-7},
  };
  for (const auto& c : cases) {
    const double got = c.fn(c.in);
    // Exact rows compare with ==, under which -0.0 equals 0.0, so the sign of a zero result is not
    // checked. A NaN result fails in both branches, as it equals nothing and is near nothing.
    if (c.tolerance == 0) {
      EXPECT_EQ(got, c.want) << c.name << "(" << c.in << ")";
    } else {
      EXPECT_NEAR(got, c.want, c.tolerance) << c.name << "(" << c.in << ")";
    }
  }
  // The floor is a cut, not a fade: -144 dB gives exactly 0, while a tenth of a dB above it still
  // gives about 6.4e-8.
  EXPECT_GT(db_to_gain(-143.9f), 0.0f);
}

// Against the platform's functions as a yardstick only (the results are ours):
// the series reach the last bits over the whole range.
TEST(SeriesMath, SeriesStayWithinAFewUlpsOverTheirRange) {
  // The range stays inside the clamps at -1022 and 1023 that the table covers, and the odd step
  // makes x land on many different fractions.
  for (double x = -1000.0; x <= 1000.0; x += 0.37) {
    const double want = std::exp2(x);
    // The bound scales with the result, which runs from 2^-1000 to 2^1000; a fixed one would be
    // far too loose at one end and impossible at the other.
    ASSERT_NEAR(exp2_series(x), want, want * 8e-16) << x;
  }
  // Multiplying instead of adding spreads about 4,400 points evenly over 600 decades.
  for (double x = 1e-300; x < 1e300; x *= 1.37) {
    // Near x = 1 the logarithm passes through 0, so the bound there is the absolute 4e-15. Further
    // out it grows with the result: at 1e300, where log2 is about 997, it is about 4e-12.
    ASSERT_NEAR(log2_series(x), std::log2(x), 4e-15 * std::max(1.0, std::fabs(std::log2(x)))) << x;
  }
  // The bound is absolute because sine and cosine cross 0. It also has to cover the yardstick:
  // near 3 turns the angle 2*pi*x is about 18.85, and rounding it alone can move it by 1.8e-15.
  for (double x = -3.0; x <= 3.0; x += 0.0013) {
    ASSERT_NEAR(sin_turns(x), std::sin(2.0 * std::numbers::pi * x), 4e-15) << x;
    const SinCos p = sincos_turns(x);
    ASSERT_NEAR(p.sin, std::sin(2.0 * std::numbers::pi * x), 4e-15) << x;
    ASSERT_NEAR(p.cos, std::cos(2.0 * std::numbers::pi * x), 4e-15) << x;
  }
}

// Below 0.04 the polynomial keeps tiny inputs exact where e^2a - 1 would
// cancel to noise; above, the exponential form holds to the last f32 bits;
// the result is odd everywhere.
TEST(SeriesMath, TanhSwitchesFormsWithoutLosingAccuracy) {
  // tanh(x) is x - x^3/3 to first order. At 1e-6 that cubic term is about 3e-19, far below half an
  // f32 step there, so the right f32 result is x itself.
  for (float x : {1e-30f, 1e-20f, 1e-10f, 1e-6f}) EXPECT_EQ(tanh_f32(x), x) << x;
  // 1 - tanh(20) is about 8.5e-18, so the nearest f32 is exactly 1.
  EXPECT_EQ(tanh_f32(20.0f), 1.0f);
  for (float x = 1e-4f; x < 25.0f; x *= 1.01f) {
    const float got = tanh_f32(x);
    const float want = static_cast<float>(std::tanh(static_cast<double>(x)));
    // Allows two f32 steps at the wanted value. Stepping towards 2 rather than 1 keeps the step
    // above zero once tanh has rounded to 1.
    ASSERT_LE(std::fabs(got - want), 2.0f * (std::nextafter(want, 2.0f) - want)) << x;
    ASSERT_EQ(tanh_f32(-x), -got) << x;
  }
  // The f32 nearest 0.04 lies below it and takes the polynomial; both sides
  // of the switch meet without a step.
  const float below = 0.04f;
  const float above = std::nextafter(below, 1.0f);
  // An ASSERT, because the two checks below compare the two forms only if these neighbouring
  // values lie on opposite sides of 0.04.
  ASSERT_LT(static_cast<double>(below), 0.04);
  EXPECT_GE(tanh_f32(above), tanh_f32(below));
  // The slope of tanh is at most 1, so the true rise is no more than the gap between the inputs;
  // twice the gap leaves room for rounding on each side.
  EXPECT_LE(tanh_f32(above) - tanh_f32(below), 2.0f * (above - below));
}

// Quarter turns must be exact here, whereas the table above grants sin_turns(0.25) an error of
// 3e-16. An input that is not finite must read as no turn at all, with sine 0 and cosine 1.
TEST(SeriesMath, SincosTurnsGivesExactQuarterTurns) {
  const struct {
    double x;
    double s;
    double c;
  } cases[] = {
      {0.0, 0.0, 1.0},   {0.25, 1.0, 0.0},   {0.5, 0.0, -1.0}, {0.75, -1.0, 0.0},  {1.0, 0.0, 1.0},
      {-0.25, -1.0, 0.0}, {-0.5, 0.0, -1.0}, {-1.0, 0.0, 1.0}, {1e6 + 0.25, 1.0, 0.0},
      {kNaN, 0.0, 1.0},  {kInf, 0.0, 1.0},   {-kInf, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    const SinCos p = sincos_turns(c.x);
    EXPECT_EQ(p.sin, c.s) << c.x;
    EXPECT_EQ(p.cos, c.c) << c.x;
  }
  const SinCos zero = sincos_quarter(0.0);
  EXPECT_EQ(zero.sin, 0.0);
  EXPECT_EQ(zero.cos, 1.0);
  // Octants meet: the second half of a quadrant is the first one mirrored.
  const SinCos eighth = sincos_turns(0.125);
  // An eighth of a turn is 45 degrees, where sine and cosine are both about 0.7071.
  EXPECT_NEAR(eighth.sin, eighth.cos, 2e-16);
  const SinCos a = sincos_turns(0.1);
  const SinCos b = sincos_turns(0.15);
  // 0.1 and 0.15 add up to a quarter turn and lie on either side of 0.125, so sin(36 degrees) and
  // cos(54 degrees) must agree, both about 0.5878.
  EXPECT_NEAR(a.sin, b.cos, 2e-16);
}

}  // namespace
}  // namespace pellam
