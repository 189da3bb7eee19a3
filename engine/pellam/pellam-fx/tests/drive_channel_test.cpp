#include "engine/pellam/pellam-fx/drive_channel.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>

namespace pellam {
namespace {

constexpr float kDriveFloatMax = std::numeric_limits<float>::max();

// The blocker steps in 64 bits: y = R y' + (x - x'). Its state drops values
// below 1e-30; its output is narrowed and flushed again, so a value too
// large for 32 bits gives 0 while the state keeps the true value.
TEST(DriveChannel, BlockerStepsAndFlushes) {
  DcBlocker dc(5.0, 48000.0);
  const double r = dc.r;
  EXPECT_NEAR(r, 1.0 - 10.0 * std::numbers::pi / 48000.0, 1e-15);

  EXPECT_EQ(drivefx::dc_step(dc, 1.0f), 1.0f);  // a step passes at once
  EXPECT_EQ(drivefx::dc_step(dc, 1.0f), static_cast<float>(r));  // then decays by the pole
  EXPECT_EQ(dc.y1, r);
  EXPECT_EQ(dc.x1, 1.0);

  drivefx::dc_clear(dc);
  EXPECT_EQ(drivefx::dc_step(dc, 1e-31f), 0.0f);
  EXPECT_EQ(dc.y1, 0.0);  // the tiny value never enters the state
  EXPECT_EQ(dc.x1, static_cast<double>(1e-31f));

  drivefx::dc_clear(dc);
  EXPECT_EQ(drivefx::dc_step(dc, kDriveFloatMax), kDriveFloatMax);
  const double swing = r * kDriveFloatMax + (-static_cast<double>(kDriveFloatMax) - kDriveFloatMax);
  EXPECT_EQ(drivefx::dc_step(dc, -kDriveFloatMax), 0.0f);
  EXPECT_EQ(dc.y1, swing);
  // The state was kept: the next step comes back within range.
  EXPECT_EQ(drivefx::dc_step(dc, 0.0f), static_cast<float>(r * swing + static_cast<double>(kDriveFloatMax)));
}

}  // namespace
}  // namespace pellam
