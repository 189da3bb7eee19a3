#include "engine/src/models/copy/copy_voice.h"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/copy/copy_samples.h"

namespace engine {
namespace {

TEST(CopyVoice, StartReadsTheFirstHalfAndTheRateFollowsThePitch) {
  const std::vector<std::int16_t> sample(20000, 0);
  struct Case {
    double start, pitch, semitones, rate_hz;
    double position, rate;
  };
  const Case cases[] = {
      {9999, 0, 0, 48000, 10000.0, 40000.0 / 48000.0},
      {20000, 0, 0, 48000, 10000.0, 40000.0 / 48000.0},  // held to the half
      {-5, 0, 0, 40000, 0.0, 1.0},
      {4999.5, 12, 0, 40000, 5000.0, 2.0},
      {0, -12, 12, 40000, 0.0, 1.0},
      {0, 3, 48, 44100, 0.0, std::exp2(51.0 / 12.0) * 40000.0 / 44100.0},
  };
  for (const Case& c : cases) {
    const CopyVoice v = copy_voice_new(7, sample, {c.start, c.pitch, 0.5, 1.0}, c.semitones, c.rate_hz, 0.8);
    EXPECT_DOUBLE_EQ(v.position, c.position) << c.start;
    EXPECT_DOUBLE_EQ(v.rate, c.rate) << c.start;
    EXPECT_DOUBLE_EQ(v.gain, 0.4);
    EXPECT_EQ(v.voice_number, 7U);
    EXPECT_EQ(v.age, 0U);
  }
}

TEST(CopyVoice, DecaySetsTheFadeTime) {
  EXPECT_DOUBLE_EQ(copy_fade_seconds(0.0), 0.02);
  EXPECT_DOUBLE_EQ(copy_fade_seconds(-3.0), 0.02);
  EXPECT_DOUBLE_EQ(copy_fade_seconds(0.5), 0.25 * 1.5 + 0.02);
  EXPECT_DOUBLE_EQ(copy_fade_seconds(0.998), 0.998 * 0.998 * 1.5 + 0.02);
  EXPECT_TRUE(std::isinf(copy_fade_seconds(0.999)));
  EXPECT_TRUE(std::isinf(copy_fade_seconds(1.0)));

  // A held level through a fade of 0.02 s: a tenth of a second later it is
  // e^-5 of where it was (the filter passes the steady level).
  const std::vector<std::int16_t> dc(40000, 2047);
  CopyVoice v = copy_voice_new(0, dc, {0, 0, 1.0, 0.0}, 0, 40000, 1.0);
  std::vector<float> out(8000, 0.0F);
  copy_voice_render(v, 1.0, out);
  EXPECT_NEAR(out[7999] / out[3999], std::exp(-0.1 / 0.02), 1e-6);
  EXPECT_EQ(v.age, 8000U);
  CopyVoice held = copy_voice_new(0, dc, {0, 0, 1.0, 0.999}, 0, 40000, 1.0);
  std::vector<float> flat(8000, 0.0F);
  copy_voice_render(held, 1.0, flat);
  EXPECT_NEAR(flat[7999], 1.0F, 1e-6F);
}

TEST(CopyVoice, LowPassIsTheButterworthOfSixthOrderAtItsCutoff) {
  // At 48 kHz untransposed the cutoff is 16 kHz: each section's RBJ form
  // with its divisor.
  const auto sections = copy_low_pass(0.0, 48000.0);
  const double w = 2.0 * std::numbers::pi * 16000.0 / 48000.0;
  const double divisors[] = {1.035276, 1.414214, 3.863704};
  for (std::size_t i = 0; i < 3; ++i) {
    const double alpha = std::sin(w) / divisors[i];
    EXPECT_NEAR(sections[i].b0, (1 - std::cos(w)) / 2 / (1 + alpha), 1e-15);
    EXPECT_NEAR(sections[i].b1, (1 - std::cos(w)) / (1 + alpha), 1e-15);
    EXPECT_NEAR(sections[i].a1, -2 * std::cos(w) / (1 + alpha), 1e-15);
    EXPECT_NEAR(sections[i].a2, (1 - alpha) / (1 + alpha), 1e-15);
  }
  // The cutoff then is 0.45 of the rate when the transposition lifts it,
  // and the magnitude at the cutoff is 1/sqrt(2) (-3 dB) for the whole.
  const auto gain_at = [](const std::array<CopyLowPassSection, 3>& s, double hz, double rate) {
    const double at = 2.0 * std::numbers::pi * hz / rate;
    std::complex<double> h = 1.0;
    const std::complex<double> z1 = std::polar(1.0, -at);
    for (const CopyLowPassSection& q : s) h *= (q.b0 + q.b1 * z1 + q.b2 * z1 * z1) / (1.0 + q.a1 * z1 + q.a2 * z1 * z1);
    return std::abs(h);
  };
  EXPECT_NEAR(gain_at(copy_low_pass(0.0, 96000.0), 16000.0, 96000.0), std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(gain_at(copy_low_pass(-12.0, 96000.0), 8000.0, 96000.0), std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(gain_at(copy_low_pass(12.0, 48000.0), 0.45 * 48000.0, 48000.0), std::sqrt(0.5), 1e-5);
  // The two lowest sections' Q at a low cutoff keep the passband flat.
  EXPECT_NEAR(gain_at(copy_low_pass(0.0, 96000.0), 1000.0, 96000.0), 1.0, 1e-6);
}

TEST(CopyVoice, InterpolatesBetweenFramesAndRingsOnPastTheEnd) {
  const std::vector<std::int16_t> ramp = {0, 2047, 0, -2047};
  CopyVoice v = copy_voice_new(0, ramp, {0, 0, 1.0, 1.0}, 0, 40000, 1.0);
  v.low_pass = {};
  for (CopyLowPassSection& s : v.low_pass) s.b0 = 1.0;  // a wire, to see the read-out itself
  v.rate = 0.25;
  std::vector<float> out(20, 0.0F);
  copy_voice_render(v, 1.0, out);
  const float expected[] = {0, 0.25F, 0.5F, 0.75F, 1, 0.75F, 0.5F, 0.25F, 0, -0.25F, -0.5F, -0.75F};
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6F) << i;
  // From the last frame on there is no next frame to read: the input is 0.
  for (std::size_t i = 12; i < out.size(); ++i) EXPECT_EQ(out[i], 0.0F) << i;
  EXPECT_FALSE(copy_voice_done(v));
  v.position = 4.0 + 2047.9;
  EXPECT_FALSE(copy_voice_done(v));
  v.position = 4.0 + 2048.0;
  EXPECT_TRUE(copy_voice_done(v));
  v.position = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(copy_voice_done(v));
}

}  // namespace
}  // namespace engine
