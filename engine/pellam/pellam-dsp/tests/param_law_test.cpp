/*
 * Tests the two mappings between a plain parameter value and its position from 0 to 1 under four
 * laws. Two tables fix absolute results for inner points, ends, out-of-range and NaN inputs and
 * unusable ranges. The round trip then runs the mappings against each other over a fine grid; it
 * could not notice an error that both share, which is why the tables are needed as well.
 */
#include "engine/pellam/pellam-dsp/param_law.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>

namespace pellam {
namespace {

constexpr double kLawNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLawInf = std::numeric_limits<double>::infinity();
constexpr auto kLin = ParamLaw::Linear;
constexpr auto kLog = ParamLaw::Log;
constexpr auto kDb = ParamLaw::Decibel;
constexpr auto kOff = ParamLaw::LogOff;

// Log measures ratios: 200 in 20..2000 is log(10) / log(100) = 0.5. Decibel keeps the positions up
// to 0.01 for values at or below -60, so -80 and -60 both give 0.01 and only the range minimum or
// less gives 0. LogOff gives 0 to values that are not positive, and lifts 10, below its minimum of
// 20, to 0.01. A Decibel maximum of -60 leaves no span above the floor, and -70 then gives 1.
TEST(ParamLaw, PlainToUnitTable) {
  const struct {
    ParamLaw law;
    double v, min, max, want;
  } cases[] = {
      {kLin, 5.0, 0.0, 10.0, 0.5},       {kLin, -5.0, 0.0, 10.0, 0.0},   {kLin, 50.0, 0.0, 10.0, 1.0},
      {kLin, kLawNaN, 0.0, 10.0, 0.0},      {kLin, kLawInf, 0.0, 10.0, 1.0},   {kLin, 5.0, 10.0, 10.0, 0.0},
      {kLin, 5.0, 10.0, 0.0, 0.0},       {kLog, 200.0, 20.0, 2000.0, 0.5}, {kLog, 20.0, 20.0, 2000.0, 0.0},
      {kLog, 10.0, 20.0, 2000.0, 0.0},   {kLog, 1e9, 20.0, 2000.0, 1.0}, {kLog, 5.0, 0.0, 10.0, 0.0},
      {kLog, 5.0, 10.0, 10.0, 0.0},      {kLog, 50.0, 100.0, 10.0, 0.0}, {kLog, kLawNaN, 20.0, 2000.0, 0.0},
      {kDb, -144.0, -100.0, 6.0, 0.0},   {kDb, -80.0, -100.0, 6.0, 0.01}, {kDb, 6.0, -100.0, 6.0, 1.0},
      {kDb, -60.0, -100.0, 6.0, 0.01},   {kDb, -100.0, -100.0, 6.0, 0.0}, {kDb, kLawNaN, -100.0, 6.0, 0.0},
      {kDb, -70.0, -100.0, -60.0, 1.0},  {kDb, -70.0, -100.0, kLawNaN, 1.0}, {kDb, 60.0, -100.0, 6.0, 1.0},
      {kOff, 0.0, 20.0, 20000.0, 0.0},   {kOff, 20.0, 20.0, 20000.0, 0.01}, {kOff, 10.0, 20.0, 20000.0, 0.01},
      {kOff, 20000.0, 20.0, 20000.0, 1.0}, {kOff, -5.0, 20.0, 20000.0, 0.0}, {kOff, 50.0, 20.0, 20.0, 0.0},
      {kOff, 50.0, 0.0, 20.0, 0.0},
      // A code outside 0..3 maps as Linear.
      {static_cast<ParamLaw>(7), 5.0, 0.0, 10.0, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(plain_to_unit(c.law, c.v, c.min, c.max), c.want, 1e-15)
        << static_cast<int>(c.law) << " v=" << c.v << " [" << c.min << ", " << c.max << "]";
  }
  // The 66 dB from -60 to 6 share the upper 0.99 of the positions. -27 lies 33 dB above the floor,
  // which gives 0.495 + 0.01 = 0.505.
  EXPECT_NEAR(plain_to_unit(kDb, -27.0, -100.0, 6.0), 33.0 * 0.99 / 66.0 + 0.01, 1e-15);
}

TEST(ParamLaw, UnitToPlainTable) {
  const struct {
    ParamLaw law;
    // A tolerance of 0 selects exact equality, so ends and held values must come back without any
    // rounding.
    double p, min, max, want, tolerance;
  } cases[] = {
      {kLin, 0.25, 0.0, 8.0, 2.0, 0},         {kLin, kLawNaN, 1.0, 8.0, 1.0, 0},       {kLin, -1.0, 1.0, 8.0, 1.0, 0},
      {kLin, 7.0, 1.0, 8.0, 8.0, 0},          {kLog, 0.5, 20.0, 20000.0, 632.455532033676, 1e-10},
      {kLog, 0.0, 20.0, 20000.0, 20.0, 0},    {kLog, 1.0, 20.0, 20000.0, 20000.0, 0}, {kLog, 0.5, 20.0, 20.0, 20.0, 0},
      {kLog, 0.5, 30.0, 20.0, 30.0, 0},       {kLog, 0.5, -1.0, 20.0, -1.0, 0},     {kDb, 0.0, -200.0, 6.0, -144.0, 0},
      {kDb, 0.0, -100.0, 6.0, -100.0, 0},     {kDb, 0.005, -100.0, 6.0, -60.0, 0},  {kDb, 0.01, -100.0, 6.0, -60.0, 0},
      {kDb, 1.0, -100.0, 6.0, 6.0, 1e-14},    {kDb, 1.0, -100.0, -80.0, -80.0, 0},  {kOff, 0.0, 20.0, 20000.0, 0.0, 0},
      {kOff, 0.01, 20.0, 20000.0, 20.0, 0},   {kOff, 1.0, 20.0, 20000.0, 20000.0, 0}, {kOff, kLawNaN, 20.0, 20000.0, 0.0, 0},
      {kOff, 0.5, 20.0, 20.0, 20.0, 0},       {kOff, 0.0, 20.0, 20.0, 0.0, 0},      {kOff, 0.5, 0.0, 20.0, 0.0, 0},
      {kOff, 0.505, 20.0, 20000.0, 632.455532033676, 1e-10},
  };
  for (const auto& c : cases) {
    const double got = unit_to_plain(c.law, c.p, c.min, c.max);
    if (c.tolerance == 0) {
      EXPECT_EQ(got, c.want) << static_cast<int>(c.law) << " p=" << c.p << " [" << c.min << ", " << c.max << "]";
    } else {
      EXPECT_NEAR(got, c.want, c.tolerance) << static_cast<int>(c.law) << " p=" << c.p;
    }
  }
}

// Position -> plain -> position comes back at every point of each law's
// range, including degenerate rows (min >= max), whose every position maps
// to one plain value and back to 0.
TEST(ParamLaw, RoundTripsAcrossEachLaw) {
  const struct {
    ParamLaw law;
    double min, max;
    double floor_position;  // positions up to here map to one plain value
  } rows[] = {
      {kLin, -18.0, 18.0, 0.0},   {kLin, 0.0, 1.0, 0.0},      {kLog, 20.0, 20000.0, 0.0},
      {kLog, 0.0001, 1.0, 0.0},   {kDb, -100.0, 6.0, 0.01},   {kDb, -80.0, 0.0, 0.01},
      {kOff, 20.0, 20000.0, 0.01}, {kOff, 0.001, 10.0, 0.01},
  };
  for (const auto& r : rows) {
    for (int i = 0; i <= 1000; ++i) {
      const double p = i / 1000.0;
      const double plain = unit_to_plain(r.law, p, r.min, r.max);
      const double back = plain_to_unit(r.law, plain, r.min, r.max);
      // Positions above 0 and up to the floor share one plain value, and the way back returns the
      // upper end: 0.005 comes back as 0.01. Position 0 has a plain value of its own and returns
      // as 0.
      const double want = p == 0.0 ? 0.0 : std::max(p, r.floor_position);
      ASSERT_NEAR(back, want, 1e-12) << static_cast<int>(r.law) << " p=" << p << " [" << r.min << ", " << r.max << "]";
      // And plain -> position -> plain gives the same plain value.
      ASSERT_NEAR(unit_to_plain(r.law, back, r.min, r.max), plain, 1e-9 * std::max(1.0, std::fabs(plain)));
    }
  }
  const struct {
    ParamLaw law;
    double min, max;
  } degenerate[] = {{kLin, 5.0, 5.0}, {kLin, 5.0, 1.0}, {kLog, 5.0, 5.0}, {kLog, 5.0, 1.0}, {kOff, 5.0, 5.0}, {kOff, 5.0, 1.0}};
  for (const auto& d : degenerate) {
    for (double p : {0.0, 0.005, 0.3, 1.0}) {
      const double plain = unit_to_plain(d.law, p, d.min, d.max);
      // LogOff at position 0 is off and gives 0.0 even for an unusable range. Log, and LogOff at
      // other positions, give the minimum, while Linear is held only to the return to 0 below.
      if (d.law == kOff && p == 0.0) {
        EXPECT_EQ(plain, 0.0);
      } else if (d.law != kLin) {
        EXPECT_EQ(plain, d.min) << static_cast<int>(d.law) << " p=" << p;
      }
      EXPECT_EQ(plain_to_unit(d.law, plain, d.min, d.max), 0.0) << static_cast<int>(d.law) << " p=" << p;
    }
  }
}

}  // namespace
}  // namespace pellam
