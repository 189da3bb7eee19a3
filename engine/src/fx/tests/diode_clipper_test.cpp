#include "engine/src/fx/diode_clipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine {
namespace {

TEST(ColorChannels, DiodeFiguresPerDescription) {
  const std::vector<ExtraClipper> specs{{0, 0.0f, 220000.0f, 1e-10f, 2, 0},
                                        {4, 0.9f, 10000.0f, 1e-9f, 1, 1},
                                        {3, 5.0f, 1.0f, 0.0f, 1, 3}};
  const std::vector<ClipperStage> stages = color_channels(specs, 48000.0);
  ASSERT_EQ(stages.size(), 3u);
  const DiodeClipper& a = stages[0].clipper;
  EXPECT_EQ(a.is_forward, 0.001 / (std::exp(0.6000000238418579 / 0.0465336) - 1.0));
  EXPECT_EQ(a.v_forward, 2.0 * 0.0465336);
  // A string of no diodes never conducts.
  EXPECT_EQ(a.is_reverse, 0.0);
  EXPECT_EQ(a.v_reverse, 0.0465336);
  EXPECT_EQ(a.ohms, 220000.0);
  EXPECT_EQ(a.conductance, 48000.0 * 4.0 * static_cast<double>(1e-10f));
  EXPECT_EQ(a.node, 0.0);
  EXPECT_EQ(stages[1].clipper.is_forward, 0.001 / (std::exp(static_cast<double>(0.9f) / 0.0465336) - 1.0));
  // Kind 3 takes its own voltage, not the record's.
  EXPECT_EQ(stages[2].clipper.is_forward, 0.001 / (std::exp(1.7000000476837158 / 0.0465336) - 1.0));
  EXPECT_EQ(stages[2].clipper.v_reverse, 3.0 * 0.0465336);
  for (const ClipperStage& s : stages) EXPECT_EQ(s.oversampler.factor, 4u);
  EXPECT_EQ(diode_forward_voltage(1, 0.0f), 0.30000001192092896);
  EXPECT_EQ(diode_forward_voltage(2, 0.0f), 0.25);
}

// With no diodes on either side the clipper is the backward-Euler RC
// low-pass of its resistor and capacitor.
TEST(DiodeClipper, NoDiodesIsAnRcLowPass) {
  const std::vector<ExtraClipper> spec{{0, 0.0f, 10000.0f, 1e-8f, 0, 0}};
  DiodeClipper clipper = color_channels(spec, 48000.0)[0].clipper;
  const double rc = clipper.ohms * clipper.conductance;
  double expected = 0.0;
  for (int n = 0; n < 400; ++n) {
    const double x = n < 200 ? 1.0 : -0.5;
    expected = (x + rc * expected) / (1.0 + rc);
    EXPECT_NEAR(clipper.solve(x), expected, 1e-6) << n;
  }
}

// Two silicon diodes forward, one back: a large positive input holds the
// node near twice a diode's drop, a large negative one near a single drop.
TEST(DiodeClipper, StringsClampEachSideAtTheirOwnVoltage) {
  const std::vector<ExtraClipper> spec{{0, 0.0f, 220000.0f, 1e-10f, 2, 1}};
  DiodeClipper clipper = color_channels(spec, 48000.0)[0].clipper;
  float v = 0.0f;
  for (int n = 0; n < 2000; ++n) v = clipper.solve(10.0);
  EXPECT_GT(v, 0.8f);
  EXPECT_LT(v, 1.2f);
  for (int n = 0; n < 2000; ++n) v = clipper.solve(-10.0);
  EXPECT_LT(v, -0.4f);
  EXPECT_GT(v, -0.6f);
}

TEST(DiodeClipper, StaysFiniteForHugeAndBrokenInputs) {
  const std::vector<ExtraClipper> spec{{0, 0.0f, 220000.0f, 1e-10f, 2, 1}, {1, 0.0f, 10000.0f, 0.0f, 1, 1}};
  for (ClipperStage stage : color_channels(spec, 48000.0)) {
    for (int n = 0; n < 1000; ++n) {
      const float y = stage.process(n % 2 == 0 ? 1e6f : -1e6f);
      ASSERT_TRUE(std::isfinite(y)) << n;
      ASSERT_LT(std::fabs(y), 10.0f);
    }
    // A NaN sample ends at 0 and leaves the node usable.
    EXPECT_EQ(stage.clipper.solve(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(stage.clipper.node, 0.0);
    EXPECT_TRUE(std::isfinite(stage.clipper.solve(0.3)));
  }
}

}  // namespace
}  // namespace engine
