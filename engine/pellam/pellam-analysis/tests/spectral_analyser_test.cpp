/*
 * Pins down how SpectralAnalyser turns samples into magnitudes and complex bins, using a sine that
 * falls exactly on one bin so that the expected readings are simple fractions. Synthetic
 * interleaved or planar buffers go in, and the resulting frames are compared with one another or
 * with closed-form values. Frame k starts at sample 256k - 1024 and spans 2048 samples, which
 * fixes the frame numbers and buffer lengths used here. The last case covers the free helpers that
 * extract mid signals, channels and phases.
 */
#include "engine/pellam/pellam-analysis/spectral_analyser.h"

#include <cmath>
#include <numbers>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace pellam {
namespace {

constexpr double kRate = 48000.0;

// A sine at bin 64 of a 2048-point frame at 48 kHz (1500 Hz).
std::vector<float> bin_sine(std::size_t frames, double amplitude, std::size_t channels, bool right_too) {
  // Zero-filled, so the right channel stays silent when right_too is false.
  std::vector<float> samples(frames * channels, 0.0f);
  for (std::size_t t = 0; t < frames; ++t) {
    const auto value = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 1500.0 * static_cast<double>(t) / kRate));
    samples[t * channels] = value;
    if (channels > 1 && right_too) samples[t * channels + 1] = value;
  }
  return samples;
}

TEST(SpectralAnalyser, ABinCentredSineReadsItsAmplitudeWithHalfHeightNeighbours) {
  const std::vector<float> mono = bin_sine(8192, 1.0, 1, false);
  SpectralAnalyser analyser;
  SpectralFrame frame;
  // Frame 12 spans samples 2048 to 4095, well inside the signal, so no zero padding disturbs the
  // reading.
  analyser.frame_interleaved({mono, 1}, 12, frame);
  // Within the rounding of the f32 samples.
  EXPECT_NEAR(frame.mag[64], 1.0, 1e-7);
  // Half height one bin away and nothing further out is the shape a Hann window gives a
  // bin-centred sine.
  EXPECT_NEAR(frame.mag[63], 0.5, 1e-7);
  EXPECT_NEAR(frame.mag[65], 0.5, 1e-7);
  EXPECT_NEAR(frame.mag[80], 0.0, 1e-7);

  // Planar mono is the same computation.
  SpectralFrame planar;
  analyser.frame_planar(mono, {}, 12, planar);
  EXPECT_EQ(planar.mag, frame.mag);
  EXPECT_EQ(planar.re, frame.re);
}

TEST(SpectralAnalyser, StereoIsThePowerMeanOfItsChannelsAndSpectrumOfTheMid) {
  const std::vector<float> mono = bin_sine(8192, 1.0, 1, false);
  const std::vector<float> both = bin_sine(8192, 1.0, 2, true);
  const std::vector<float> left_only = bin_sine(8192, 1.0, 2, false);
  SpectralAnalyser analyser;
  SpectralFrame m;
  SpectralFrame b;
  SpectralFrame l;
  analyser.frame_interleaved({mono, 1}, 12, m);
  analyser.frame_interleaved({both, 2}, 12, b);
  analyser.frame_interleaved({left_only, 2}, 12, l);
  for (std::size_t k = 0; k < kSpectrumBins; ++k) {
    EXPECT_NEAR(b.mag[k], m.mag[k], 1e-9) << k;
    // Magnitudes average power over the two channels: with one of them silent, sqrt((m² + 0) / 2)
    // is m / sqrt(2).
    EXPECT_NEAR(l.mag[k], m.mag[k] / std::sqrt(2.0), 1e-9) << k;
    // The mid of a one-sided signal is half of it.
    EXPECT_NEAR(l.re[k], m.re[k] * 0.5, 1e-7) << k;
    EXPECT_NEAR(l.im[k], m.im[k] * 0.5, 1e-7) << k;
    EXPECT_NEAR(b.re[k], m.re[k], 1e-7) << k;
  }

  // Channels past the second are never read.
  std::vector<float> three(8192 * 3, 0.0f);
  for (std::size_t t = 0; t < 8192; ++t) {
    three[t * 3] = both[t * 2];
    three[t * 3 + 1] = both[t * 2 + 1];
    // Large enough to swamp the spectrum if the third channel leaked in, while a wrong stride
    // would also misplace the first two.
    three[t * 3 + 2] = 1e6f;
  }
  SpectralFrame t3;
  analyser.frame_interleaved({three, 3}, 12, t3);
  EXPECT_EQ(t3.mag, b.mag);
}

TEST(SpectralAnalyser, FramesOutsideTheSignalAreZeroAndFrameZeroIsHalfEmpty) {
  const std::vector<float> mono = bin_sine(4096, 1.0, 1, false);
  SpectralAnalyser analyser;
  SpectralFrame frame;
  // With 4096 samples, -4 and 20 are the nearest frames that miss the signal: frame -4 ends at
  // sample -1 and frame 20 starts at sample 4096.
  for (const std::int64_t k : {-5, -4, 20, 1000}) {
    // A stale value shows whether the analyser really writes zeros instead of leaving the frame as
    // it was.
    frame.mag.fill(7.0);
    analyser.frame_interleaved({mono, 1}, k, frame);
    for (std::size_t i = 0; i < kSpectrumBins; ++i) {
      ASSERT_EQ(frame.mag[i], 0.0) << k;
      ASSERT_EQ(frame.re[i], 0.0) << k;
      ASSERT_EQ(frame.im[i], 0.0) << k;
    }
  }
  // Frame 0 covers samples -1024 .. 1023: the same as a signal that is zero
  // before sample 0 read from frame 4 of a copy shifted by 1024.
  std::vector<float> shifted(1024, 0.0f);
  shifted.insert(shifted.end(), mono.begin(), mono.end());
  SpectralFrame first;
  SpectralFrame reference;
  analyser.frame_interleaved({mono, 1}, 0, first);
  analyser.frame_interleaved({shifted, 1}, 4, reference);
  EXPECT_EQ(first.mag, reference.mag);
}

TEST(SpectralAnalyser, NonFiniteSamplesCountAsZero) {
  std::vector<float> clean = bin_sine(8192, 0.5, 2, true);
  std::vector<float> dirty = clean;
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (std::size_t i = 0; i < 3; ++i) {
    // Read as stereo, even indices are left and odd ones right: index 3000 is the left sample at
    // time 1500 and 3101 the right one at 1550.
    clean[3000 + 2 * i] = 0.0f;
    dirty[3000 + 2 * i] = bad[i];
    clean[3101 + 2 * i] = 0.0f;
    dirty[3101 + 2 * i] = bad[i];
  }
  SpectralAnalyser analyser;
  for (const std::size_t channels : {1u, 2u}) {
    SpectralFrame a;
    SpectralFrame b;
    analyser.frame_interleaved({clean, channels}, 6, a);
    analyser.frame_interleaved({dirty, channels}, 6, b);
    EXPECT_EQ(a.mag, b.mag) << channels;
    EXPECT_EQ(a.re, b.re) << channels;
    EXPECT_EQ(a.im, b.im) << channels;
  }
  const std::vector<double> mid = mid_signal({dirty, 2}, 1500, 1510);
  for (const double v : mid) EXPECT_TRUE(std::isfinite(v));
}

TEST(SpectralAnalyser, SignalHelpersReadTheirChannelsAndRanges) {
  const std::vector<float> stereo = {1.0f, 3.0f, -2.0f, 2.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 9.0f};
  const InterleavedAudio audio{stereo, 2};
  EXPECT_EQ(audio.frames(), 3u);  // the partial last frame is ignored
  // The mids are (1 + 3) / 2, (-2 + 2) / 2 and (0.5 + 0) / 2, the NaN counting as zero.
  EXPECT_EQ(mid_signal(audio, 0, 3), (std::vector<double>{2.0, 0.0, 0.25}));
  // A range whose end lies before its start is empty, not an error.
  EXPECT_EQ(mid_signal(audio, 2, 1), std::vector<double>{});
  EXPECT_EQ(mid_signal({stereo, 1}, 1, 3), (std::vector<double>{3.0, -2.0}));  // mono is its own mid
  EXPECT_EQ(channel_samples(audio, 0, 0, 3), (std::vector<float>{1.0f, -2.0f, 0.5f}));
  const std::vector<float> right = channel_samples(audio, 1, 1, 3);
  ASSERT_EQ(right.size(), 2u);
  EXPECT_EQ(right[0], 2.0f);
  EXPECT_TRUE(std::isnan(right[1]));  // passed on unchanged
  // Past the end reads nothing rather than past the array.
  EXPECT_EQ(mid_signal(audio, 0, 10).size(), 3u);

  SpectralFrame frame;
  frame.re[3] = -1.0;
  frame.im[3] = 0.0;
  frame.re[4] = 0.0;
  frame.im[4] = 2.0;
  // The bin range is half open, so 3 to 5 yields two phases: -1 + 0i points at pi and 0 + 2i at pi
  // / 2.
  const std::vector<double> phases = frame_phases(frame, 3, 5);
  ASSERT_EQ(phases.size(), 2u);
  EXPECT_DOUBLE_EQ(phases[0], std::numbers::pi);
  EXPECT_DOUBLE_EQ(phases[1], std::numbers::pi / 2);
}

}  // namespace
}  // namespace pellam
