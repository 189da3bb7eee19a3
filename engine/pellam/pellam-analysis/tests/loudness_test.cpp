#include "engine/pellam/pellam-analysis/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace pellam {
namespace {

std::vector<float> loudness_test_sine(double freq, double amplitude, double rate, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t j = 0; j < n; ++j) {
    out[j] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(j) / rate));
  }
  return out;
}

// Amplitude of a 1 kHz sine measuring `lufs` in both channels.
double loudness_test_amplitude(double lufs) { return std::pow(10.0, lufs / 20.0); }

std::vector<float> loudness_test_join(std::vector<float> head, const std::vector<float>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A 1 kHz sine at full scale in both channels reads 0 LUFS at any rate (the
// K-weighting's +0.691 dB at 1 kHz is taken back); one channel alone reads
// 3.01 dB less.
TEST(Loudness, Calibration) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    const std::vector<float> sine = loudness_test_sine(1000.0, 1.0, rate, static_cast<std::size_t>(2 * rate));
    const std::vector<float> silence(sine.size(), 0.0f);
    const float stereo = integrated_loudness(sine, sine, rate);
    EXPECT_NEAR(stereo, 0.0f, 0.03f) << rate;
    EXPECT_NEAR(integrated_loudness(sine, silence, rate), -3.01f, 0.03f) << rate;
    EXPECT_NEAR(integrated_loudness(silence, sine, rate), -3.01f, 0.03f) << rate;
    // Mono: the one array passed twice, or alone, measures as two equal
    // channels.
    EXPECT_EQ(integrated_loudness(sine, {}, rate), stereo) << rate;
    const std::vector<float> copy = sine;
    EXPECT_EQ(integrated_loudness(sine, copy, rate), stereo) << rate;
  }
}

TEST(Loudness, NothingMeasurableIsMinus144) {
  const std::vector<float> sine = loudness_test_sine(1000.0, 1.0, 48000.0, 96000);
  const std::vector<float> all_nan(96000, std::numeric_limits<float>::quiet_NaN());
  const std::vector<float> all_inf(96000, std::numeric_limits<float>::infinity());
  const struct {
    std::string name;
    std::vector<float> first, second;
    float rate;
  } cases[] = {
      {"silence", std::vector<float>(96000, 0.0f), {}, 48000.0f},
      {"empty", {}, {}, 48000.0f},
      {"empty first channel", {}, sine, 48000.0f},
      {"rate 1000", sine, sine, 1000.0f},
      {"rate 0", sine, sine, 0.0f},
      {"negative rate", sine, sine, -48000.0f},
      {"NaN rate", sine, sine, std::numeric_limits<float>::quiet_NaN()},
      {"NaN samples read as silence", all_nan, all_nan, 48000.0f},
      {"infinite samples read as silence", all_inf, {}, 48000.0f},
      // -75 LUFS: every block falls under the absolute gate.
      {"below -70 LUFS", loudness_test_sine(1000.0, loudness_test_amplitude(-75.0), 48000.0, 96000), {}, 48000.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(integrated_loudness(c.first, c.second, c.rate), -144.0f) << c.name;

  // Just above the rate floor and just above the absolute gate, a signal
  // is measured.
  EXPECT_GT(integrated_loudness(sine, sine, 1001.0f), -144.0f);
  EXPECT_NEAR(integrated_loudness(loudness_test_sine(1000.0, loudness_test_amplitude(-65.0), 48000.0, 96000), {},
                                  48000.0f),
              -65.0f, 0.05f);
}

TEST(Loudness, NonFiniteSamplesReadAsZero) {
  std::vector<float> sine = loudness_test_sine(1000.0, 0.5, 48000.0, 96000);
  std::vector<float> zeroed = sine;
  for (std::size_t j = 100; j < sine.size(); j += 997) {
    sine[j] = (j / 997) % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
    zeroed[j] = 0.0f;
  }
  EXPECT_EQ(integrated_loudness(sine, sine, 48000.0f), integrated_loudness(zeroed, zeroed, 48000.0f));
}

TEST(Loudness, MeasuresTheShorterChannelsLength) {
  const std::vector<float> left = loudness_test_sine(1000.0, 0.5, 48000.0, 48000);
  const std::vector<float> right = loudness_test_join(loudness_test_sine(500.0, 0.25, 48000.0, 48000),
                                                      loudness_test_sine(500.0, 1.0, 48000.0, 48000));
  const std::vector<float> right_cut(right.begin(), right.begin() + 48000);
  EXPECT_EQ(integrated_loudness(left, right, 48000.0f), integrated_loudness(left, right_cut, 48000.0f));
  EXPECT_EQ(integrated_loudness(right, left, 48000.0f), integrated_loudness(right_cut, left, 48000.0f));
}

// Step e = 4800 samples at 48 kHz; a block is 4e = 19200.
TEST(Loudness, ShortSignalsAndTheFirstBlock) {
  constexpr std::size_t kStep = 4800;
  // Under 4e samples the one block is the whole signal, its energy divided
  // by the signal's own length: a 1000-sample sine still reads 0 LUFS.
  for (const std::size_t n : {std::size_t{100}, std::size_t{1000}, kStep, 4 * kStep - 1}) {
    const std::vector<float> sine = loudness_test_sine(1000.0, 1.0, 48000.0, n);
    const float lufs = integrated_loudness(sine, sine, 48000.0f);
    if (n < 1000) {
      EXPECT_GT(lufs, -144.0f) << n;
    } else {
      EXPECT_NEAR(lufs, 0.0f, 0.05f) << n;
    }
  }

  // At exactly 4e the block path gives one block over all samples; up to
  // 5e - 1 a partial step at the end is left out, however loud.
  const std::vector<float> block = loudness_test_sine(1000.0, 0.5, 48000.0, 4 * kStep);
  const float one_block = integrated_loudness(block, block, 48000.0f);
  EXPECT_NEAR(one_block, 20.0f * std::log10(0.5f), 0.05f);
  const std::vector<float> loud_tail =
      loudness_test_join(block, loudness_test_sine(1000.0, 1.0, 48000.0, kStep - 1));
  EXPECT_EQ(integrated_loudness(loud_tail, loud_tail, 48000.0f), one_block);
  const std::vector<float> loud_step = loudness_test_join(block, loudness_test_sine(1000.0, 1.0, 48000.0, kStep));
  EXPECT_GT(integrated_loudness(loud_step, loud_step, 48000.0f), one_block + 0.5f);
}

TEST(Loudness, GatesKeepQuietPassagesFromPullingTheLoudOneDown) {
  const std::vector<float> loud = loudness_test_sine(1000.0, 1.0, 48000.0, 96000);
  const float loud_alone = integrated_loudness(loud, loud, 48000.0f);

  // A -40 dB tail passes the absolute gate but not the relative one. Of the
  // 37 blocks, 17 are wholly loud and 3 straddle the edge at 3/4, 1/2 and
  // 1/4 of its energy; those 20 pass, so the result is 10 log10(18.5/20)
  // below the loud passage, where an ungated mean would be 3 dB below.
  const std::vector<float> with_quiet_tail = loudness_test_join(loud, loudness_test_sine(1000.0, 0.01, 48000.0, 96000));
  EXPECT_NEAR(integrated_loudness(with_quiet_tail, with_quiet_tail, 48000.0f),
              loud_alone + 10.0f * std::log10(18.5f / 20.0f), 0.02f);

  // Digital silence in front: its blocks have no energy and count for
  // nothing, neither in the gate nor in the mean.
  const std::vector<float> after_silence = loudness_test_join(std::vector<float>(96000, 0.0f), loud);
  EXPECT_NEAR(integrated_loudness(after_silence, after_silence, 48000.0f),
              loud_alone + 10.0f * std::log10(18.5f / 20.0f), 0.02f);

  // A passage at -71 LUFS after one at -62: the relative gate (near -72)
  // would let the quiet blocks in; the absolute gate alone keeps them out.
  // What remains are the 17 loud blocks and the 3 straddling the edge.
  const std::vector<float> faint = loudness_test_join(
      loudness_test_sine(1000.0, loudness_test_amplitude(-62.0), 48000.0, 96000),
      loudness_test_sine(1000.0, loudness_test_amplitude(-71.0), 48000.0, 96000));
  const double quiet = std::pow(10.0, -0.9);
  EXPECT_NEAR(integrated_loudness(faint, faint, 48000.0f), -62.0 + 10.0 * std::log10((18.5 + 1.5 * quiet) / 20.0),
              0.05);
}

// The relative gate sits 10 LU under the mean of the blocks that pass the
// absolute gate. Two seconds loud, then two seconds q (energy ratio) below:
// of the 37 blocks 17 are loud, 3 straddle the edge and 17 are quiet, so
// that mean is (1 + q) / 2 of the loud level, about 2.8 LU under it, and
// the gate about 12.8 LU under it. A tail 12 LU down passes and the result
// is that mean; one 15 LU down does not, leaving the loud blocks and the
// straddling ones.
TEST(Loudness, RelativeGateIsTenUnderTheMean) {
  const std::vector<float> loud = loudness_test_sine(1000.0, 1.0, 48000.0, 96000);
  const float loud_alone = integrated_loudness(loud, loud, 48000.0f);
  const struct {
    double tail_lu;
    bool passes;
  } cases[] = {{-12.0, true}, {-15.0, false}};
  for (const auto& c : cases) {
    const double q = std::pow(10.0, c.tail_lu / 10.0);
    const std::vector<float> both =
        loudness_test_join(loud, loudness_test_sine(1000.0, loudness_test_amplitude(c.tail_lu), 48000.0, 96000));
    const double expected = c.passes ? 10.0 * std::log10((1.0 + q) / 2.0) : 10.0 * std::log10((18.5 + 1.5 * q) / 20.0);
    EXPECT_NEAR(integrated_loudness(both, both, 48000.0f), loud_alone + expected, 0.02) << c.tail_lu;
  }
}

}  // namespace
}  // namespace pellam
