#include "engine/pellam/pellam-filters/drawn_curves.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace pellam {
namespace {

TEST(DrawnCurves, ValuesBeforeBetweenAndBeyondThePoints) {
  const std::vector<CurvePoint> points{{.t = 0.2f, .l = 0.5f, .c = 0.0f},
                                       {.t = 0.6f, .l = -0.5f, .c = -1.0f},
                                       {.t = 0.8f, .l = 0.5f, .c = 0.0f}};
  struct Case {
    double t, want;
  };
  // Curve -1 on the second segment: the exponent 4^-1, a quick start.
  const Case cases[] = {
      {-1.0, 0.5},  {0.0, 0.5}, {0.2, 0.5}, {0.4, 0.0}, {0.6, -0.5}, {0.7, -0.5 + 0.8408964152537145},
      {0.8, 0.5},   {0.9, 0.5}, {5.0, 0.5},
  };
  for (const Case& c : cases) EXPECT_NEAR(drawn_curve_value(points, c.t), c.want, 1e-6) << c.t;
  // No points: the line from -1 to 1.
  EXPECT_EQ(drawn_curve_value({}, 0.25), -0.5);
  EXPECT_EQ(drawn_curve_value({}, 1.0), 1.0);
}

TEST(DrawnCurves, WaveTables) {
  std::vector<float> ramp(kDrawnWaveTableSize);
  for (std::size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = static_cast<float>(2.0 * (static_cast<double>(i) / 1024.0) - 1.0);
  }
  const std::vector<CurvePoint> single{{.t = 0.3f, .l = 0.9f}};
  const std::vector<CurvePoint> straight{{.t = 0.0f, .l = -1.0f}, {.t = 1.0f, .l = 1.0f}};
  for (const auto& points : {std::vector<CurvePoint>{}, single, straight}) {
    const std::vector<float> table = drawn_wave_table(points);
    EXPECT_EQ(table, ramp) << points.size();
    EXPECT_EQ(table[512], 0.0f);
    EXPECT_EQ(table.front(), -1.0f);
    EXPECT_EQ(table.back(), 1.0f);
  }
  // A curve value of 1 on the first segment: -1 + 2 x 0.5^4 at the middle.
  const std::vector<CurvePoint> bent{{.t = 0.0f, .l = -1.0f, .c = 1.0f}, {.t = 1.0f, .l = 1.0f}};
  EXPECT_NEAR(drawn_wave_table(bent)[512], -0.875f, 1e-6f);
  // Levels beyond the range are held to it, and a NaN level reads as 0.
  const std::vector<CurvePoint> wide{{.t = 0.0f, .l = -3.0f},
                                     {.t = 0.5f, .l = 3.0f},
                                     {.t = 0.75f, .l = std::numeric_limits<float>::quiet_NaN()}};
  const std::vector<float> held = drawn_wave_table(wide);
  EXPECT_EQ(held[0], -1.0f);
  EXPECT_EQ(held[256], 0.0f);
  EXPECT_EQ(held[400], 1.0f);
  EXPECT_EQ(held[700], 0.0f);
  EXPECT_EQ(held[1024], 0.0f);
}

}  // namespace
}  // namespace pellam
