/*
 * Renders single operator voices and compares them with sines and gains worked out here from the
 * formulas. Tests of the sound start from operator_flat, switch on the operators they need and
 * render a fresh voice through operator_voice_samples; OperatorReleased instead keeps one voice
 * across renders, so that a release can be followed from block to block. The envelope times, LFO
 * speed, output level and starting phases are checked by calling their functions directly.
 */
#include "engine/src/models/operator/operator_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// At this rate the 1.5 ms release used below lasts 72 samples and the 30 ms fade 1,440.
constexpr double kOperatorTestRate = 48000.0;
constexpr double kOperatorTestHz = 440.0;
constexpr double kOperatorTestPi = std::numbers::pi;

// Every operator off at ratio k, level 99 and an envelope that stands at 99
// from the start, so that a switched-on operator is a sine of amplitude 1;
// phases and LFO from 0, no pitch envelope.
OperatorSettings operator_flat(std::uint64_t algorithm) {
  OperatorSettings s;
  s.algorithm = algorithm;
  // Without both syncs the phases would come from the note and serial, and the LFO from the phase
  // handed in, and the renders could not be held against plain sines.
  s.osc_sync = true;
  s.lfo_sync = true;
  s.peg_rates = {99, 99, 99, 99};
  // Pitch envelope level 50 is no shift; 75 would be an octave up.
  s.peg_levels = {50, 50, 50, 50};
  for (std::size_t k = 0; k < kOperatorOps; ++k) {
    OperatorOpSettings& op = s.ops[k];
    // A ratio of its own for each operator lets a sum show which ones sounded; operator_sine uses
    // the same k + 1.
    op.ratio = static_cast<double>(k + 1);
    op.level = 99;
    op.eg_r1 = op.eg_r2 = op.eg_r3 = op.eg_r4 = 99;
    op.eg_l1 = op.eg_l2 = op.eg_l3 = op.eg_l4 = 99;
    op.ks_break = 39;
  }
  return s;
}

std::vector<float> operator_voice_samples(const OperatorSettings& s, std::size_t frames, OperatorVoice* keep = nullptr) {
  // The block holds what is worked out from the settings and the voice what changes as it plays;
  // the voice is made anew on each call, so two calls with the same settings give the same
  // samples.
  const OperatorBlock block = operator_block(s, kOperatorTestRate);
  OperatorVoice voice = operator_voice_init(s, 69.0, kOperatorTestHz, kOperatorTestRate, 1, 1.0, 0.0);
  std::vector<float> out(frames, 0.0F);
  operator_voice_render(block, voice, out);
  if (keep) *keep = voice;
  return out;
}

// Sample i (from 1) of operator k's sine at ratio k + 1.
double operator_sine(std::size_t k, std::size_t i, double hz = kOperatorTestHz) {
  // Counting from 1 matches a voice that steps its phase before it reads the sine: the first
  // sample stands one step past phase 0, not on it.
  return std::sin(2.0 * kOperatorTestPi * hz * static_cast<double>(k + 1) * static_cast<double>(i) /
                  kOperatorTestRate);
}

TEST(OperatorVoice, AlgorithmThirtyTwoSumsAllSixOverSix) {
  OperatorSettings s = operator_flat(32);
  for (OperatorOpSettings& op : s.ops) op.on = true;
  s.ops[1].level = 59;  // 40 steps of 0.75 dB down: 10^-1.5
  const std::vector<float> out = operator_voice_samples(s, 256);
  for (std::size_t i = 1; i <= out.size(); ++i) {
    double sum = 0.0;
    for (std::size_t k = 0; k < kOperatorOps; ++k) sum += operator_sine(k, i) * (k == 1 ? std::pow(10.0, -1.5) : 1.0);
    // In algorithm 32 the six operators are all carriers, and their sum is divided by that count.
    ASSERT_NEAR(out[i - 1], sum / 6.0, 1e-5) << i;
  }
}

TEST(OperatorVoice, AnOperatorThatIsOffStillCountsAmongTheCarriers) {
  OperatorSettings s = operator_flat(32);
  s.ops[0].on = true;
  const std::vector<float> out = operator_voice_samples(s, 256);
  // The divisor stays 6 with five operators off, so switching one off does not make the others
  // louder.
  for (std::size_t i = 1; i <= out.size(); ++i) ASSERT_NEAR(out[i - 1], operator_sine(0, i) / 6.0, 1e-5) << i;
}

TEST(OperatorVoice, AlgorithmSixteenSoundsOnlyOperatorOne) {
  OperatorSettings s = operator_flat(16);
  for (OperatorOpSettings& op : s.ops) op.on = true;
  // With the one carrier off, the five modulators still run but have no way to the output, hence
  // the exact 0.
  s.ops[0].on = false;
  for (const float x : operator_voice_samples(s, 512)) ASSERT_EQ(x, 0.0F);
  // Operator 1 alone (its modulators silenced) is its plain sine at full gain.
  s = operator_flat(16);
  s.ops[0].on = true;
  const std::vector<float> alone = operator_voice_samples(s, 256);
  for (std::size_t i = 1; i <= alone.size(); ++i) ASSERT_NEAR(alone[i - 1], operator_sine(0, i), 1e-5) << i;
  // Its modulators change it.
  s.ops[1].on = true;
  const std::vector<float> modulated = operator_voice_samples(s, 256);
  double diff = 0.0;
  for (std::size_t i = 0; i < alone.size(); ++i) diff = std::max(diff, std::abs(double(alone[i]) - modulated[i]));
  // Guards against a modulator that is silently ignored: the comparison with the plain sine would
  // pass without it.
  EXPECT_GT(diff, 0.1);
}

TEST(OperatorVoice, FeedbackFeedsTheMeanOfTheLastTwoOutputsBack) {
  struct Case {
    double feedback;
    double u;
  };
  // The depth u is the phase shift in radians for a mean output of 1. It doubles from one feedback
  // step to the next, pi / 2 at 6 and pi at 7, while 0 means none at all.
  for (const Case c : {Case{0, 0.0}, Case{6, kOperatorTestPi / 2.0}, Case{7, kOperatorTestPi}}) {
    OperatorSettings s = operator_flat(32);  // operator 6 feeds itself
    s.ops[5].on = true;
    // Ratio 1 in place of 6 lets operator_sine(0, i) stand for the same operator without feedback.
    s.ops[5].ratio = 1.0;
    s.feedback = c.feedback;
    const std::vector<float> out = operator_voice_samples(s, 512);
    double last = 0.0;
    double before = 0.0;
    double phase = 0.0;
    double off_sine = 0.0;
    for (std::size_t i = 1; i <= out.size(); ++i) {
      phase += kOperatorTestHz / kOperatorTestRate;
      if (phase >= 1.0) phase -= 1.0;
      // Both earlier outputs start at 0, so the first sample is a plain sine; the order of the two
      // assignments after this keeps the one before last.
      const double y = std::sin(2.0 * kOperatorTestPi * phase + (last + before) * 0.5 * c.u);
      before = last;
      last = y;
      // Full feedback is chaotic: the sine table's interpolation error
      // grows, so the samples are compared while it is small.
      if (i <= 128) {
        ASSERT_NEAR(out[i - 1], y / 6.0, 2e-5) << c.feedback << " at " << i;
      }
      // This measures the reference, not the render: it shows that feedback bends the expected
      // wave by more than 0.1, so that matching it proves something.
      off_sine = std::max(off_sine, std::abs(y - operator_sine(0, i)));
    }
    if (c.feedback == 0) {
      EXPECT_LT(off_sine, 1e-9);
    } else {
      EXPECT_GT(off_sine, 0.1) << c.feedback;
    }
  }
}

TEST(OperatorVoice, PitchEnvelopeAndOffsetsMoveThePitch) {
  struct Case {
    double peg_level, transpose, bend, bend_range, master_tune;
  };
  // Each an octave up: the pitch envelope's 75 is +1200 cents.
  for (const Case c : {Case{75, 0, 0, 0, 0}, Case{50, 12, 0, 0, 0}, Case{50, 0, 1, 12, 0}, Case{50, 11, 0, 0, 100},
                       Case{50, 0, -0.5, 4, 1400}}) {
    // Every case adds up to 1,200 cents. The bend counts in semitones of its range and the master
    // tune in cents, so the last one is -0.5 * 4 = -2 semitones, or -200 cents, plus 1,400.
    OperatorSettings s = operator_flat(32);
    s.ops[0].on = true;
    // Four equal levels keep the pitch envelope still, so the shift holds from the first sample.
    s.peg_levels = {c.peg_level, c.peg_level, c.peg_level, c.peg_level};
    s.transpose = c.transpose;
    s.bend = c.bend;
    s.bend_range = c.bend_range;
    s.master_tune = c.master_tune;
    const std::vector<float> out = operator_voice_samples(s, 256);
    for (std::size_t i = 1; i <= out.size(); ++i) {
      ASSERT_NEAR(out[i - 1], operator_sine(0, i, 2.0 * kOperatorTestHz) / 6.0, 1e-5) << c.peg_level << " " << i;
    }
  }
}

TEST(OperatorVoice, EnvelopeTimesFollowTheRateLaw) {
  // The results are envelope levels per sample. Rate 99 crosses 99 levels in 1.5 ms, 66.15 samples
  // at 44,100, and rate 0 takes 30 s, 1,323,000 samples. Between them the time runs exponentially:
  // 49.5 gives the geometric mean, about 0.212 s.
  const std::array<double, 4> steps = operator_eg_times({0, 1, 2, 3}, {99, 0, 49.5, -5}, 44100.0);
  EXPECT_NEAR(steps[0], 1.497, 0.0005);
  EXPECT_NEAR(steps[0], 99.0 / 66.15, 1e-12);
  EXPECT_NEAR(steps[1], 7.48e-5, 0.005e-5);
  EXPECT_NEAR(steps[1], 99.0 / 1323000.0, 1e-15);
  EXPECT_NEAR(steps[2], 0.01058, 0.000005);
  EXPECT_EQ(steps[3], steps[1]);  // below 0 counts as 0
  // A rate above 99 is held to 99, so the time does not drop below 1.5 ms.
  EXPECT_EQ(operator_eg_time(150.0), 0.0015);
  // The first argument says which rate fills which place: with 3, 2, 1, 0 the last entry takes the
  // first rate.
  const std::array<double, 4> reordered = operator_eg_times({3, 2, 1, 0}, {99, 0, 49.5, 20}, 44100.0);
  EXPECT_EQ(reordered[3], steps[0]);
  EXPECT_EQ(reordered[2], steps[1]);
  EXPECT_EQ(reordered[1], steps[2]);
}

TEST(OperatorVoice, LfoSpeedRunsFromSixHundredthsToFortySevenHertz) {
  EXPECT_NEAR(operator_lfo_hz(0), 0.06, 1e-12);
  EXPECT_NEAR(operator_lfo_hz(99), 47.0, 1e-9);
}

TEST(OperatorVoice, KeyScalingAndVelocityTakeLevelSteps) {
  OperatorOpSettings op;
  op.level = 99;
  op.ks_break = 39;  // key 60
  struct Case {
    double depth;
    bool curve;
    double note;
    double vel;
    double velocity;
    double level;
  };
  // Past the break key the depth is spread over 36 keys. At 24 keys the linear curve takes 99 * 24
  // / 36 = 66 levels and the other 99 * (24 / 36)^2 = 44; from 36 keys on it takes the whole 99.
  // Sensitivity 7 takes up to 40 levels, in proportion to how far the velocity falls short of 1.
  for (const Case c : {Case{99, false, 84, 0, 1, 33},   // two octaves up, linear: 66 steps
                       Case{99, true, 84, 0, 1, 55},    // exponential: 44
                       Case{99, false, 36, 0, 1, 99},   // a positive depth leaves the keys below alone
                       Case{-99, false, 36, 0, 1, 33},  // a negative one scales them
                       Case{-99, false, 84, 0, 1, 99},
                       Case{99, false, 120, 0, 1, 0},   // three octaves and past: the whole depth
                       Case{0, false, 60, 7, 100.0 / 127.0, 99 - 40 * 27.0 / 127.0},
                       Case{0, false, 60, 7, 0, 59}}) {
    op.ks_depth = c.depth;
    op.ks_curve = c.curve;
    op.vel = c.vel;
    EXPECT_NEAR(operator_output_level(op, c.note, c.velocity, 0.0, false), c.level, 1e-9)
        << c.depth << " " << c.curve << " " << c.note;
  }
  op.ks_depth = 0;
  op.vel = 7;
  EXPECT_NEAR(99.0 - operator_output_level(op, 60, 100.0 / 127.0, 0.0, false), 8.5, 0.01);
  op.vel = 0;
  op.level = 40;
  op.ams = 3;
  // At ams 3 a modulation of 1 raises level 40 by 45 when the last argument is true and leaves it
  // alone when it is false.
  EXPECT_NEAR(operator_output_level(op, 60, 1.0, 1.0, true), 85.0, 1e-9);
  EXPECT_NEAR(operator_output_level(op, 60, 1.0, 1.0, false), 40.0, 1e-9);
}

TEST(OperatorVoice, StartingPhasesFollowNoteAndSerialUnlessSynced) {
  OperatorSettings s = operator_flat(1);
  s.osc_sync = false;
  const OperatorVoice a = operator_voice_init(s, 60, 261.6, kOperatorTestRate, 7, 1.0, 0.25);
  const OperatorVoice same = operator_voice_init(s, 60, 261.6, kOperatorTestRate, 7, 1.0, 0.25);
  // One serial later is enough to change the phases, so the same key struck twice does not start
  // the same way.
  const OperatorVoice other = operator_voice_init(s, 60, 261.6, kOperatorTestRate, 8, 1.0, 0.25);
  EXPECT_EQ(a.phase, same.phase);
  EXPECT_NE(a.phase, other.phase);
  for (const double p : a.phase) EXPECT_TRUE(p >= 0.0 && p < 1.0);
  EXPECT_EQ(a.lfo_phase, 0.0);  // lfo_sync
  s.lfo_sync = false;
  EXPECT_EQ(operator_voice_init(s, 60, 261.6, kOperatorTestRate, 7, 1.0, 0.25).lfo_phase, 0.25);
  s.osc_sync = true;
  for (const double p : operator_voice_init(s, 60, 261.6, kOperatorTestRate, 7, 1.0, 0.25).phase) EXPECT_EQ(p, 0.0);
  // A note far out of the keyboard seeds from its nearest key, not a wrap.
  s.osc_sync = false;
  // 4294967295 is the largest unsigned 32-bit value; a higher note is held to it before it seeds
  // the phases.
  EXPECT_EQ(operator_voice_init(s, 1e12, 1.0, kOperatorTestRate, 1, 1.0, 0).phase,
            operator_voice_init(s, 4294967295.0, 1.0, kOperatorTestRate, 1, 1.0, 0).phase);
  EXPECT_EQ(operator_voice_init(s, -30, 1.0, kOperatorTestRate, 1, 1.0, 0).phase,
            operator_voice_init(s, 0, 1.0, kOperatorTestRate, 1, 1.0, 0).phase);
}

// Operator 1 alone, released: its envelope falls at rate 99 to `l4`.
struct OperatorReleased {
  // The order matters: the block comes from settings that already hold the release level, the
  // envelope is set to 99 before the first render so that the voice sounds, and the release comes
  // last, so a test starts with the fall still ahead.
  explicit OperatorReleased(double l4) : settings(operator_flat(32)) {
    settings.ops[0].on = true;
    settings.ops[0].eg_l4 = l4;
    block = operator_block(settings, kOperatorTestRate);
    voice = operator_voice_init(settings, 69.0, kOperatorTestHz, kOperatorTestRate, 1, 1.0, 0.0);
    voice.eg[0].level = 99;  // sounding from the start
    render(256);
    operator_voice_release(voice);
  }
  // Each call goes on from where the voice stood, phases and envelopes included.
  std::vector<float> render(std::size_t frames) {
    std::vector<float> out(frames, 0.0F);
    operator_voice_render(block, voice, out);
    return out;
  }
  OperatorSettings settings;
  OperatorBlock block;
  OperatorVoice voice;
};

TEST(OperatorVoice, ReleasedVoiceEndsAtOnceWhenSilentElseFadesOverThirtyMilliseconds) {
  // The fall to 0 ends about 72 samples into the 512, which leaves the end of the block silent, so
  // the voice is finished with no fade.
  OperatorReleased quiet(0.0);
  ASSERT_EQ(quiet.voice.eg[0].stage, kOperatorEgRelease);
  (void)quiet.render(512);  // 1.5 ms to L4 0, then silence in the last 64
  EXPECT_GT(quiet.voice.eg[0].stage, kOperatorEgRelease);
  EXPECT_TRUE(quiet.voice.finished);
  EXPECT_FALSE(quiet.voice.fading);

  OperatorReleased loud(60.0);  // still sounds at L4
  (void)loud.render(512);
  EXPECT_GT(loud.voice.eg[0].stage, kOperatorEgRelease);
  ASSERT_TRUE(loud.voice.fading);
  EXPECT_FALSE(loud.voice.finished);
  // The copy has to be taken before the fading render moves the voice on. With its fade off it
  // gives the same samples at full gain, and the quotient of the two is the fade alone.
  OperatorVoice unfaded = loud.voice;
  unfaded.fading = false;
  std::vector<float> steady(2048, 0.0F);
  operator_voice_render(loud.block, unfaded, steady);
  const std::vector<float> fade = loud.render(2048);
  EXPECT_TRUE(loud.voice.finished);
  const std::size_t fade_samples = static_cast<std::size_t>(0.03 * kOperatorTestRate);  // 1,440
  std::size_t compared = 0;
  for (std::size_t i = 0; i + 2 < fade_samples; ++i) {
    // Near a zero crossing the quotient would show rounding error rather than the gain.
    if (std::abs(steady[i]) < 0.002F) continue;
    // The first faded sample already has gain 1439 / 1440.
    ASSERT_NEAR(fade[i] / steady[i], 1.0 - static_cast<double>(i + 1) / 1440.0, 1e-4) << i;
    ++compared;
  }
  // Keeps the skipping above from leaving the test with next to nothing to compare.
  EXPECT_GT(compared, 1000U);
  for (std::size_t i = fade_samples + 1; i < fade.size(); ++i) ASSERT_EQ(fade[i], 0.0F) << i;
  // A finished voice renders nothing.
  for (const float x : loud.render(64)) EXPECT_EQ(x, 0.0F);
}

TEST(OperatorVoice, NoFramesStillRunsTheEndOfBlockTest) {
  // Level 60 would still be heard, and in a block with samples it would start a fade; an empty
  // block has nothing loud in it, so once the stage is past release the voice finishes at once.
  OperatorReleased loud(60.0);
  (void)loud.render(0);
  EXPECT_FALSE(loud.voice.finished);  // still in release
  loud.voice.eg[0].stage = kOperatorEgRelease + 1;
  (void)loud.render(0);
  EXPECT_TRUE(loud.voice.finished);  // no sample of the block was loud
}

}  // namespace
}  // namespace engine
