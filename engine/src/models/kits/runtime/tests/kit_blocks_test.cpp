/*
 * Checks the noise, oscillators, filters and decay that drum voices are built from against values
 * worked out by hand. Where a test needs a voice it takes a fresh one, with its state and seed at
 * zero, so the first outputs follow from the formulas alone. Many comparisons are exact, so
 * regrouping the arithmetic can fail them.
 */
#include "engine/src/models/kits/runtime/kit_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace engine {
namespace {

KitVoice kit_blocks_voice(double rate) {
  KitVoice voice;
  voice.sample_rate = rate;
  return voice;
}

TEST(KitBlocks, NoiseStepsTheSeedByTheLinearCongruence) {
  KitVoice voice = kit_blocks_voice(48000.0);
  const double first = kit_noise(voice);
  // From seed 0 the product is 0, which leaves the increment alone.
  EXPECT_EQ(voice.seed, 1013904223U);
  EXPECT_EQ(first, (1013904223U >> 8) * 0x1p-24 * 2.0 - 1.0);
  EXPECT_NEAR(first, -0.52786, 1e-5);
  (void)kit_noise(voice);
  // Unsigned arithmetic wraps at 32 bits, as the generator's step does.
  EXPECT_EQ(voice.seed, 1013904223U * 1664525U + 1013904223U);
}

TEST(KitBlocks, PhasesReadFromZeroAndWrap) {
  KitVoice voice = kit_blocks_voice(48000.0);
  const double p = kit_phase(voice, 3, 0.75);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(kit_sine(p), 0.0);
  EXPECT_EQ(kit_triangle(p), -1.0);
  EXPECT_EQ(kit_triangle(0.5), 1.0);
  EXPECT_EQ(kit_saw(p), -1.0);
  // At phase 0 the edge correction of -1 cancels the square's +1, whatever the step size.
  for (const double dt : {1e-4, 0.1, 0.5}) EXPECT_EQ(kit_square(p, dt), 0.0) << dt;
  EXPECT_EQ(kit_square(p, 0.0), 1.0);  // no step, no correction
  EXPECT_EQ(kit_square(0.75, 0.01), -1.0);
  // The phase is returned before it advances: 0, then 0.75, after which 1.5 wraps to 0.5.
  EXPECT_EQ(kit_phase(voice, 3, 0.75), 0.75);
  EXPECT_EQ(voice.state[3], 0.5);
  (void)kit_phase(voice, 4, -0.25);
  EXPECT_EQ(voice.state[4], 0.75);
}

TEST(KitBlocks, OnePoleStagesUseTheCornerCoefficient) {
  KitVoice voice = kit_blocks_voice(48000.0);
  const double k = std::exp(-2010.6192982974676 / 48000.0);  // 320 Hz
  EXPECT_EQ(kit_pole(voice, 320.0), k);
  EXPECT_EQ(kit_lowpass(voice, 8, 1.0, 320.0), 1.0 - k);
  // The second output moves from the first towards the input by 1 - k of what is left.
  EXPECT_EQ(kit_lowpass(voice, 8, 1.0, 320.0), (1.0 - k) + (1.0 - (1.0 - k)) * (1.0 - k));
  EXPECT_EQ(kit_highpass(voice, 10, 11, 1.0, 320.0), k);
  EXPECT_EQ(kit_highpass(voice, 10, 11, 1.0, 320.0), k * k);
  EXPECT_EQ(voice.state[11], 1.0);
}

TEST(KitBlocks, TheBandPassCentreIsHeldToItsRange) {
  const double rate = 48000.0;
  const auto run = [&](double fc) {
    KitVoice voice = kit_blocks_voice(rate);
    double last = 0.0;
    // Each five samples sum to zero, 1 - 4 × 0.25, so the input has no steady part.
    for (int n = 0; n < 64; ++n) last = kit_bandpass(voice, n % 5 == 0 ? 1.0 : -0.25, fc, 2.4);
    return last;
  };
  // The limits at this rate are 21,600 Hz and 24 Hz; the unequal pairs show that centres just
  // inside them are not held.
  EXPECT_EQ(run(30000.0), run(0.45 * rate));
  EXPECT_NE(run(0.44 * rate), run(0.45 * rate));
  EXPECT_EQ(run(1.0), run(0.0005 * rate));
  EXPECT_EQ(run(-100.0), run(0.0005 * rate));
  EXPECT_NE(run(0.001 * rate), run(0.0005 * rate));
  // The first output of an impulse: alpha / (1 + alpha).
  KitVoice voice = kit_blocks_voice(rate);
  const double alpha = std::sin(2.0 * std::numbers::pi * (1000.0 / rate)) / 2.4;
  EXPECT_DOUBLE_EQ(kit_bandpass(voice, 1.0, 1000.0, 2.4), alpha / (1.0 + alpha));
  EXPECT_EQ(voice.state[16], 1.0);  // x1
  EXPECT_EQ(voice.state[17], 0.0);  // x2
}

TEST(KitBlocks, TheDecayFallsToAThousandthAtItsTime) {
  EXPECT_EQ(kit_decay(1.0, 1.0), std::exp(-6.9078));
  // The two differ by about 4.5e-8, so a constant of ln 1000 would fail this.
  EXPECT_GT(std::abs(kit_decay(1.0, 1.0) - 0.001), 1e-8);  // 6.9078, not ln 1000
  EXPECT_EQ(kit_decay(0.001, 0.0), std::exp(-6.9078));    // d = 0 takes 1 ms
  EXPECT_EQ(kit_decay(0.0005, -1.0), std::exp(-6.9078 * 0.0005 / 0.001));
  EXPECT_EQ(kit_decay(0.0, 0.3), 1.0);
}

}  // namespace
}  // namespace engine
