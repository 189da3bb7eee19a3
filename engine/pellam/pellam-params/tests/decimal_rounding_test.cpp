/*
 * Checks round_decimal_places against a table of doubles and the exact text each must give,
 * including ties, carries, lost signs, tiny values and non-finite input.
 */
#include "engine/pellam/pellam-params/decimal_rounding.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace pellam::decimal_rounding_tests {

TEST(DecimalRounding, HalvesAwayFromZeroOnTheStoredValue) {
  struct Case {
    double x;
    int places;
    std::string want;
  };
  // A tie is judged on the exact binary value: 0.125 is stored exactly, so it goes up to 0.13.
  // 9.996 carries into a new leading digit, and 1e-81 is below half of 1e-80, so 80 places show
  // only zeros.
  const Case cases[] = {
      {0.125, 2, "0.13"},
      {2.675, 2, "2.67"},   // stored 2.67499999...
      {1.005, 2, "1.00"},   // stored 1.00499999...
      {1.015, 2, "1.01"},   // stored 1.01499999...
      {1.125, 2, "1.13"},   // exact in binary: a true half
      {9.996, 2, "10.00"},
      {99.95, 1, "100.0"},  // stored 99.9500000000000028...
      {0.5, 0, "1"},
      {1.5, 0, "2"},
      {2.5, 0, "3"},
      {-2.5, 0, "3"},       // the magnitude: no sign
      {-0.0, 1, "0.0"},
      {0.1, 20, "0.10000000000000000555"},
      {1.25, -1, "1"},      // a negative count keeps no decimals
      {1e-81, 80, "0.00000000000000000000000000000000000000000000000000000000000000000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
      {-std::numeric_limits<double>::infinity(), 2, "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(round_decimal_places(c.x, c.places), c.want) << c.x << " " << c.places;
}

}  // namespace pellam::decimal_rounding_tests
