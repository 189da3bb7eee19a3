/*
 * Pins an exponential pedal taper at its ends, its middle and positions outside 0..1, and checks
 * that it rises strictly.
 */
#include "engine/src/dsp/pedal_taper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace engine {
namespace {

TEST(PedalAudioTaper, EndsMiddleAndHeldPositions) {
  EXPECT_EQ(pedal_audio_taper(0.0f), 0.0f);
  EXPECT_EQ(pedal_audio_taper(-0.3f), 0.0f);
  EXPECT_EQ(pedal_audio_taper(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_NEAR(pedal_audio_taper(1.0f), 1.0f, 1e-6f);
  EXPECT_EQ(pedal_audio_taper(7.0f), pedal_audio_taper(1.0f));
  EXPECT_EQ(pedal_audio_taper(std::numeric_limits<float>::infinity()), pedal_audio_taper(1.0f));
  // The middle is (exp(3.47 * x) - 1) / 31.136742 at x = 0.5, about 0.14995; at x = 1 the same
  // expression gives 1.
  EXPECT_NEAR(pedal_audio_taper(0.5f), (std::exp(1.735) - 1.0) / 31.136742, 1e-6);
  EXPECT_NEAR(pedal_audio_taper(0.5f), 0.1499f, 1e-4f);
}

TEST(PedalAudioTaper, RisesSteadilyAndSlowlyAtFirst) {
  float previous = 0.0f;
  // Position 0 is left out because its value equals the starting `previous`.
  for (int i = 1; i <= 100; ++i) {
    const float v = pedal_audio_taper(static_cast<float>(i) / 100.0f);
    EXPECT_GT(v, previous) << i;
    previous = v;
  }
  // An audio law: the first half of the knob gives well under half the travel.
  EXPECT_LT(pedal_audio_taper(0.5f), 0.25f);
}

}  // namespace
}  // namespace engine
