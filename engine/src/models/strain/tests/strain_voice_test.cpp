/*
 * Calls the wave tables, the envelope, the saturation and the voice directly, without an engine,
 * and compares many results with values worked out by formula. Settings first go through
 * `strain_voice_call`, which turns them into per-sample steps, factors and gains; the tests check
 * those or feed them to the tick and render functions. A new voice starts with its envelopes idle,
 * so the sampling helper sets the attack stages itself before it renders.
 */
#include "engine/src/models/strain/strain_voice.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/strain/strain_effects.h"
#include "engine/src/models/strain/strain_tables.h"

namespace engine {
namespace {

// The amplitude of partial k of a wave, by its sine projection.
double strain_partial(const StrainWave& wave, int k) {
  // Over one period the mean of a squared sine is 1/2, so doubling the mean of the product gives
  // the amplitude. A cosine part of the partial would not show up.
  double sum = 0.0;
  for (std::size_t i = 0; i < kStrainWavePoints; ++i) {
    sum += wave[i] * std::sin(2.0 * std::numbers::pi * k * static_cast<double>(i) / kStrainWavePoints);
  }
  return 2.0 * sum / kStrainWavePoints;
}

TEST(StrainWaves, SineTriangleAndSpectraPeakAtOne) {
  // A quarter of the table is 512 points: the sine peaks there, while the triangle starts at -1,
  // crosses zero there and peaks at 1,024.
  EXPECT_EQ(strain_wave(1)[512], 1.0F);
  EXPECT_EQ(strain_wave(1)[0], 0.0F);
  EXPECT_EQ(strain_wave(2)[0], -1.0F);
  EXPECT_EQ(strain_wave(2)[1024], 1.0F);
  EXPECT_EQ(strain_wave(2)[512], 0.0F);
  // Out-of-range numbers are held to the ends; 0 reads as the sine.
  EXPECT_EQ(&strain_wave(0), &strain_wave(1));
  EXPECT_EQ(&strain_wave(99), &strain_wave(64));
  for (const std::uint64_t w : {3, 10, 19, 40, 64}) {
    float peak = 0.0F;
    for (const float x : strain_wave(w)) peak = std::max(peak, std::abs(x));
    EXPECT_EQ(peak, 1.0F) << w;
  }
}

TEST(StrainWaves, PartialWeightsFollowTheCombAndTheBrightnessExponent) {
  // Wave w: a_k = (cos(2 pi k (w - 2) / 17) + 1) / 2 / k^p, p cycling from
  // 0.7 (w = 3) to 1.5 (w = 10) over eight waves.
  struct Row {
    std::uint64_t w;
    double p;
  };
  // The exponent depends on (w - 3) mod 8: waves 3 and 11 give 0 and so 0.7, wave 10 gives 7 and
  // so 1.5, and wave 6 gives 3, about 1.043.
  for (const Row row : {Row{3, 0.7}, Row{10, 1.5}, Row{11, 0.7}, Row{6, 0.7 + 0.8 * 3.0 / 7.0}}) {
    const StrainWave& wave = strain_wave(row.w);
    const auto weight = [&](int k) {
      return (std::cos(2.0 * std::numbers::pi * k * static_cast<double>(row.w - 2) / 17.0) + 1.0) / 2.0 /
             std::pow(k, row.p);
    };
    // Scaling a table to a peak of 1 hides the absolute weights, so partials are compared as
    // ratios to the first. For w = 3 and k = 2 that is about 0.535 / 0.966 = 0.554.
    const double a1 = strain_partial(wave, 1);
    for (const int k : {2, 3, 5}) {
      EXPECT_NEAR(strain_partial(wave, k) / a1, weight(k) / weight(1), 1e-5) << row.w << " partial " << k;
    }
  }
}

StrainEnvelopeCall strain_env_call(StrainEnvSettings env, double rate) {
  StrainSettings s;
  s.env2 = env;
  return strain_voice_call(s, rate).env2;
}

TEST(StrainEnvelope, AttackRisesInAStraightLineThenDecays) {
  const StrainEnvelopeCall c = strain_env_call({0.5, 0.2, 0.5, 0.0, 0.3}, 48000.0);
  EXPECT_EQ(c.attack_step, 1.0 / 24000.0);
  StrainEnvelope env{0.0, kStrainAttack};
  for (int i = 0; i < 23990; ++i) strain_envelope_tick(env, c);
  EXPECT_EQ(env.stage, kStrainAttack);
  EXPECT_NEAR(env.level, 23990.0 / 24000.0, 1e-9);
  int ticks = 23990;
  while (env.stage == kStrainAttack && ticks < 30000) {
    strain_envelope_tick(env, c);
    ++ticks;
  }
  // Adding 1/24,000 over and over gathers rounding error, so the peak may come one tick late.
  EXPECT_GE(ticks, 24000);
  EXPECT_LE(ticks, 24001);
  EXPECT_EQ(env.level, 1.0);
  // The decay reaches a tenth of the way to the sustain in its time.
  int samples = 0;
  while (env.stage == kStrainDecay) {
    strain_envelope_tick(env, c);
    ++samples;
  }
  EXPECT_NEAR(samples, 0.2 * 48000.0, 2.0);
}

TEST(StrainEnvelope, SustainSlopeAtMinusOneFallsSilentWhileHeld) {
  // A full level every 0.05 s: from 0.5, silent after 0.025 s.
  const StrainEnvelopeCall c = strain_env_call({0.0, 0.0, 0.5, -1.0, 0.3}, 48000.0);
  EXPECT_NEAR(c.slope_step, 1.0 / (0.05 * 48000.0), 1e-15);
  StrainEnvelope env{0.5, kStrainSustain};
  // Falling from 0.5 by 1/2,400 a sample takes 1,200 samples: after 1,195 the envelope still
  // sounds, and after 1,205 it has ended.
  for (int i = 0; i < 1195; ++i) strain_envelope_tick(env, c);
  EXPECT_EQ(env.stage, kStrainSustain);
  EXPECT_GT(env.level, 0.0);
  for (int i = 0; i < 10; ++i) strain_envelope_tick(env, c);
  EXPECT_EQ(env.stage, kStrainIdle);
  EXPECT_EQ(env.level, 0.0);
  // Toward +1 it rises to the peak and stays there.
  const StrainEnvelopeCall up = strain_env_call({0.0, 0.0, 0.5, 1.0, 0.3}, 48000.0);
  StrainEnvelope rising{0.5, kStrainSustain};
  for (int i = 0; i < 2000; ++i) strain_envelope_tick(rising, up);
  EXPECT_EQ(rising.level, 1.0);
  EXPECT_EQ(rising.stage, kStrainSustain);
}

TEST(StrainEnvelope, ReleaseFallsToATenthInItsTimeThenIdles) {
  const StrainEnvelopeCall c = strain_env_call({0.0, 0.0, 1.0, 0.0, 0.1}, 48000.0);
  StrainEnvelope env{1.0, kStrainRelease};
  for (int i = 0; i < 4800; ++i) strain_envelope_tick(env, c);
  EXPECT_NEAR(env.level, 0.1, 1e-9);
  while (env.stage == kStrainRelease) strain_envelope_tick(env, c);
  EXPECT_EQ(env.level, 0.0);
}

TEST(StrainVoice, NewVoiceDrawsItsRandomStateFromTheStamp) {
  const StrainVoice v = strain_new_voice(60.0, 1, 3);
  // The product wraps at 32 bits. The LFOs checked here mix different constants into it, so they
  // get different seeds from one stamp.
  const std::uint32_t b = 3u * 0x9E3779B1u;
  EXPECT_EQ(v.lfo[0].seed, (b ^ 0x9E3779B9u) * 1664525u + 1013904223u);
  EXPECT_EQ(v.lfo[2].seed, (b ^ 0x2545F491u) * 1664525u + 1013904223u);
  // The top 24 bits scaled by 2^-23 run from 0 to just under 2, so the value lies from -1 to just
  // under 1.
  EXPECT_EQ(v.lfo[1].current, static_cast<double>(v.lfo[1].seed >> 8) * 0x1p-23 - 1.0);
  EXPECT_EQ(v.noise_seed, b | 1u);
  EXPECT_TRUE(v.gate);
  EXPECT_EQ(v.env2.stage, kStrainIdle);
}

TEST(StrainVoice, TwinLayersDetuneAndSpread) {
  StrainSettings s;
  s.twin_mode = true;
  s.twin_detune = 20.0;
  s.twin_spread = 1.0;
  const StrainVoiceCall c = strain_voice_call(s, 48000.0);
  EXPECT_DOUBLE_EQ(c.twin_offset[0], -0.1);  // ten cents flat
  EXPECT_DOUBLE_EQ(c.twin_offset[1], 0.1);
  EXPECT_NEAR(c.right_gain[0], 0.0, 1e-15);  // hard left
  EXPECT_NEAR(c.left_gain[1], 0.0, 1e-15);   // hard right
  s.twin_mode = false;
  EXPECT_EQ(strain_voice_call(s, 48000.0).twin_offset[1], 0.0);
}

TEST(StrainVoice, SaturationCurves) {
  EXPECT_DOUBLE_EQ(strain_saturate(1.0, 1, std::tanh(1.2)), 1.0);
  EXPECT_DOUBLE_EQ(strain_saturate(0.5, 3, std::tanh(4.0)), std::tanh(2.0) / std::tanh(4.0));
  EXPECT_EQ(strain_saturate(0.5, 4, 1.0), 1.0);
  EXPECT_EQ(strain_saturate(0.3, 5, 1.0), 0.25);
  EXPECT_EQ(strain_saturate(-2.0, 5, 1.0), -1.0);
  EXPECT_EQ(strain_saturate(0.3, 0, 1.0), 0.3);
}

// One voice's samples at 48 kHz under `s`, note 69 held.
std::vector<double> strain_voice_samples(const StrainSettings& s, std::size_t frames, double rate = 48000.0) {
  // The fixed stamp gives each call the same random state, so two calls differ only by their
  // settings, length and rate.
  StrainVoice v = strain_new_voice(69.0, 0, 1);
  v.env1.stage = kStrainAttack;
  v.env2.stage = kStrainAttack;
  const StrainVoiceCall c = strain_voice_call(s, rate);
  std::vector<double> left(frames, 0.0);
  std::vector<double> right(frames, 0.0);
  strain_voice_render(v, c, left, right);
  return left;
}

TEST(StrainVoice, NoteAboveTheStepLimitIsHeldThere) {
  // Two notes far above the 0.45-a-sample limit play the same wave.
  StrainSettings s;
  s.osc_volume = 0.5;
  s.osc1.keyfollow = 1.0;
  s.osc2.keyfollow = 1.0;
  s.filter1.cutoff = 1.0;
  s.volume = 1.0;
  s.env2 = {0.0, 0.0, 1.0, 0.0, 0.1};
  // Note 69 is 440 Hz: 72 semitones up is 28,160 Hz and 84 up is 56,320 Hz, both above 0.45 x
  // 48,000 = 21,600 Hz.
  s.transpose = 72.0;
  const std::vector<double> a = strain_voice_samples(s, 256);
  s.transpose = 84.0;
  const std::vector<double> b = strain_voice_samples(s, 256);
  EXPECT_EQ(a, b);
}

TEST(StrainVoice, LowRatesStayFinite) {
  // Where 0.45 of the rate falls below the cutoff's 5 Hz floor, the upper
  // bound wins and the filter stays below Nyquist.
  StrainSettings s;
  s.osc_volume = 1.0;
  s.filter1.cutoff = 1.0;
  s.filter1.res = 1.0;
  s.filter_routing = 1;
  s.env2 = {0.0, 0.0, 1.0, 0.0, 0.1};
  // The upper bounds are 13.5 Hz and 3.6 Hz, so only the second rate falls below the floor.
  for (const double rate : {30.0, 8.0}) {
    for (const double x : strain_voice_samples(s, 400, rate)) ASSERT_TRUE(std::isfinite(x)) << rate;
  }
}

}  // namespace
}  // namespace engine
