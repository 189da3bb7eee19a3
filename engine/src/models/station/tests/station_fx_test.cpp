/*
 * Checks the stages between the station's mixed buses and its output: the filter, the converter's
 * rounding, the output gain, the clip and the effect sends. The filter is judged from its
 * coefficients alone, so no audio has to pass through it. The last test does process a block, on a
 * fresh StationFx for each run, so that two runs differ only in their sends and the effects
 * switch.
 */
#include "engine/src/models/station/station_fx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace engine {
namespace {

// The output filter's gain at `hz`: both sections of one channel.
double station_filter_gain(const StationFx& fx, double hz) {
  // A point on the unit circle. At 0 Hz it is 1, and each section's gain becomes the sum of its b
  // terms over 1 + a1 + a2.
  const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * hz / fx.sample_rate);
  double gain = 1.0;
  for (const VoiceBiquad& s : fx.output_filter[0]) {
    const std::complex<double> zi = 1.0 / z;
    gain *= std::abs((s.b0 + s.b1 * zi + s.b2 * zi * zi) / (1.0 + s.a1 * zi + s.a2 * zi * zi));
  }
  return gain;
}

TEST(StationFx, OutputFilterCornerAndConverterLevels) {
  struct Case {
    double rate;
    double corner;
  };
  // An 18 kHz corner would lie above half the rate at 32000, which is 16000. The corner expected
  // there is 14400, 0.45 of the rate.
  for (const Case c : {Case{32000, 14400}, Case{48000, 18000}, Case{44100, 18000}}) {
    const StationFx fx = station_fx_new(c.rate, 16);
    EXPECT_NEAR(station_filter_gain(fx, c.corner), std::sqrt(0.5), 1e-6) << c.rate;
    EXPECT_NEAR(station_filter_gain(fx, 0.0), 1.0, 1e-12) << c.rate;
    EXPECT_EQ(fx.levels, 32768.0);
  }
  // Levels are 2^(bits - 1), so 8 bits give 128. 40 bits give what 32 would, and 0 bits what 1
  // would.
  EXPECT_EQ(station_fx_new(48000, 8).levels, 128.0);
  EXPECT_EQ(station_fx_new(48000, 40).levels, std::exp2(31.0));
  EXPECT_EQ(station_fx_new(48000, 0).levels, 1.0);
  // 0.3 * 128 is 38.4, which rounds to step 38.
  EXPECT_EQ(station_quantise(0.3, 128.0), 38.0 / 128.0);
  EXPECT_EQ(station_quantise(-0.5 / 128.0, 128.0), -1.0 / 128.0);  // half away from zero
}

TEST(StationFx, GainAndClip) {
  EXPECT_EQ(station_output_gain(-60), 0.0);
  // The decibel law alone would give about 0.001 here, so silence has to begin slightly above -60.
  EXPECT_EQ(station_output_gain(-59.999), 0.0);
  EXPECT_EQ(station_output_gain(0), 1.0);
  EXPECT_NEAR(station_output_gain(6), 1.9952623, 1e-7);
  EXPECT_NEAR(station_clip(2.0), 0.99990, 5e-6);
  EXPECT_EQ(station_clip(0.7), 0.7);
  EXPECT_NEAR(station_clip(-2.0), -0.99990, 5e-6);
}

TEST(StationFx, EffectsOffLeaveThePartsDryWhileTheLinesRunOn) {
  StationSettings settings;
  settings.reverb_send = 1;
  settings.chorus_send = 1;
  settings.reverb_time = 2;
  settings.chorus_rate = 1;
  settings.chorus_depth = 0.5;
  std::vector<float> dry(512, 0.0F);
  std::vector<float> wet(512, 0.0F);
  for (std::size_t i = 0; i < 64; ++i) dry[i] = wet[i] = 0.25F * static_cast<float>(std::sin(0.1 * i));
  const auto run = [&](bool fx_on, std::vector<float>& sends) {
    StationFx fx = station_fx_new(48000, 16);
    settings.fx_on = fx_on;
    std::vector<float> left(512), right(512);
    station_fx_process(fx, settings, StationBuses{dry, dry, sends, sends}, left, right, 512);
    return left;
  };
  std::vector<float> silent(512, 0.0F);
  // With the effects off the sends must leave no trace in the output, hence exact equality. The
  // next check shows that the same sends are heard once the effects are on.
  EXPECT_EQ(run(false, wet), run(false, silent));
  EXPECT_NE(run(true, wet), run(false, wet));
}

}  // namespace
}  // namespace engine
