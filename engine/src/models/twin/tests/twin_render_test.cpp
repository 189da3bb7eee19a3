/*
 * Checks the sound itself, from the octave stack, envelope step and delay line on their own up to
 * whole rendered blocks. The whole-render tests set up a patch with twin_plain, strike keys with
 * twin_note_on, which also stores the rate, and then call twin_run. Voices, filter envelope and
 * effect lines live in the TwinState and run on from one block to the next. The render also drops
 * finished voices and rebuilds the effects for a new rate, so some blocks are run for that effect
 * on the state and not for their samples.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/twin/twin.h"
#include "engine/src/models/twin/twin_fx.h"
#include "engine/src/models/twin/twin_voice.h"

namespace engine {
namespace {

constexpr double kTwinTestRate = 48000.0;

// A plain patch: both groups as struck, an envelope that opens at once and
// holds, the filter open, no effects.
TwinSettings twin_plain() {
  TwinSettings s;
  s.volume = 0.8;
  s.split_point = 60.0;
  s.kb_octave = 0;
  for (TwinDco& dco : s.dco) dco = TwinDco{1, 0, 0.8};
  // At 48000 Hz the attack takes 48 samples and the release 2400. Sustain 1 keeps a held voice at
  // its peak, so decay and slope have nothing to do.
  for (TwinDeg& deg : s.deg) deg = TwinDeg{0.001, 0.1, 0.0, 0.1, 1.0, 0.05};
  s.cutoff = 20000.0;
  return s;
}

struct TwinBlockOut {
  std::vector<float> left;
  std::vector<float> right;
};

// Moves the state on, so two calls in a row give adjoining stretches of the same sound. Zero
// frames are allowed and leave both sides empty.
TwinBlockOut twin_run(TwinState& state, const TwinSettings& s, std::size_t frames) {
  TwinBlockOut out{std::vector<float>(frames), std::vector<float>(frames)};
  twin_render(state, s, out.left, out.right);
  return out;
}

TEST(TwinStack, OctavesFadeNearTheNyquistLimit) {
  // The first argument is the lowest octave's step in cycles per sample, and each further octave
  // doubles it.
  const TwinStack high = twin_stack(0.3, 0);
  EXPECT_EQ(high.count, 1U);  // 0.6 is above 0.48
  EXPECT_EQ(high.gain[0], 1.0);  // (0.48 - 0.3) / 0.12 = 1.5, held to 1
  const TwinStack mid = twin_stack(0.1, 0);
  EXPECT_EQ(mid.count, 3U);  // 0.8 is above 0.48
  EXPECT_EQ(mid.gain[0], 1.0);
  EXPECT_EQ(mid.gain[1], 1.0);
  // The third octave steps by 0.4, which gives (0.48 - 0.4) / 0.12, about 0.67. The second, at
  // 0.2, would give 2.33 and is held to 1.
  EXPECT_NEAR(mid.gain[2], 0.08 / 0.12, 1e-12);
  const TwinStack low_division = twin_stack(0.001, 1);
  EXPECT_EQ(low_division.count, 4U);
  // With 1 as the second argument each octave is half as loud as the one below it; with 0 all are
  // equal. Even the top octave, at 0.008, is far below the fade.
  EXPECT_EQ(low_division.gain, (std::array<double, 4>{1.0, 0.5, 0.25, 0.125}));
  const TwinStack low_addition = twin_stack(0.001, 0);
  EXPECT_EQ(low_addition.gain, (std::array<double, 4>{1.0, 1.0, 1.0, 1.0}));
}

// Samples until the envelope leaves each stage it passes, from the attack.
std::vector<std::uint8_t> twin_stages_taken(const TwinDeg& deg, int samples) {
  const TwinEnvRates rates = twin_env_rates(deg, kTwinTestRate);
  double level = 0.0;
  std::uint8_t stage = kTwinAttack;
  std::vector<std::uint8_t> stages;
  for (int i = 0; i < samples; ++i) {
    twin_env_step(level, 0.0, stage, rates);
    // The stage is noted after the step, so entry i tells where i + 1 steps lead: an attack of 480
    // steps shows its end at index 479.
    stages.push_back(stage);
  }
  return stages;
}

TEST(TwinEnvelope, StagesTakeTheirTimesAndFlatOnesPassAtOnce) {
  // Attack 0.01 s: 480 steps of 1/480 reach the peak.
  const std::vector<std::uint8_t> plain = twin_stages_taken(TwinDeg{0.01, 0.01, 0.5, 0.01, 0.5, 0.1}, 2000);
  // Each stage may take one sample more where its steps add up to just
  // short of the end.
  EXPECT_NEAR(static_cast<double>(std::find(plain.begin(), plain.end(), kTwinDecay) - plain.begin()), 479.0, 1.0);
  // Decay from 1 to B = 0.75 in 480 samples, then the slope to 0.5 in 480.
  const auto slope_at = std::find(plain.begin(), plain.end(), kTwinSlope) - plain.begin();
  // B is the sustain plus the break's share of the way up to the peak: 0.5 + 0.5 * (1 - 0.5) =
  // 0.75. The allowance grows by one sample with each stage passed.
  EXPECT_NEAR(static_cast<double>(slope_at), 479.0 + 480.0, 2.0);
  const auto sustain_at = std::find(plain.begin(), plain.end(), kTwinSustain) - plain.begin();
  EXPECT_NEAR(static_cast<double>(sustain_at), 479.0 + 960.0, 3.0);
  // Sustain 1: B = 1, decay and slope pass straight through.
  const std::vector<std::uint8_t> full = twin_stages_taken(TwinDeg{0.001, 1.0, 0.5, 1.0, 1.0, 0.1}, 60);
  // Decay and slope are set to one second each, yet 60 samples are enough after an attack of 48.
  EXPECT_EQ(full.back(), kTwinSustain);
  // Break 0: B = sustain, the slope passes at once after the decay.
  const std::vector<std::uint8_t> no_break = twin_stages_taken(TwinDeg{0.001, 0.01, 0.0, 1.0, 0.5, 0.1}, 600);
  // Attack and decay end after about 48 + 480 = 528 samples, within the 600; a slope that took its
  // full second would still be running.
  EXPECT_EQ(no_break.back(), kTwinSustain);
}

TEST(TwinEnvelope, ReleaseFallsLinearlyFromItsStart) {
  const TwinEnvRates rates = twin_env_rates(TwinDeg{0.01, 0.01, 0.0, 0.01, 0.5, 0.01}, kTwinTestRate);
  double level = 0.5;
  std::uint8_t stage = kTwinRelease;
  int samples = 0;
  // The cap ends the loop even if the release never reaches idle, so a failure shows as a wrong
  // count and not as a hang.
  while (stage == kTwinRelease && samples < 1000) {
    twin_env_step(level, 0.5, stage, rates);
    ++samples;
  }
  EXPECT_NEAR(samples, 480, 1);
  EXPECT_EQ(level, 0.0);
  EXPECT_EQ(stage, kTwinIdle);
}

TEST(TwinRender, DetuneLowersTheUpperGroup) {
  for (const std::uint64_t detune : {0U, 3U}) {
    TwinSettings s = twin_plain();
    // Mode 2 gives the one key a voice in each group, the lower group's first, so the ratio of the
    // two phases is the detune alone.
    s.key_mode = 2;
    s.detune = detune;
    TwinState state = twin_state_new();
    twin_note_on(state, s, 69.0, kTwinTestRate);
    twin_run(state, s, 1);
    // After one sample each phase is that voice's step.
    const double ratio = state.voices[1].phase / state.voices[0].phase;
    EXPECT_NEAR(1200.0 * std::log2(ratio), detune == 3 ? -28.0 : 0.0, 1e-9) << detune;
    // Note 69 is 440 Hz, about 0.0092 cycles per sample here; a single sample is far from wrapping
    // the phase.
    EXPECT_NEAR(state.voices[0].phase, 440.0 / kTwinTestRate, 1e-15);
  }
}

TEST(TwinRender, NoWidthIsMonoBeforeTheDigitalSection) {
  TwinSettings s = twin_plain();
  s.chorus_on = true;
  s.chorus_rate = 0.8;
  s.chorus_depth = 1.0;
  s.width = 0.0;
  TwinState state = twin_state_new();
  twin_note_on(state, s, 60.0, kTwinTestRate);
  const TwinBlockOut mono = twin_run(state, s, 2048);
  EXPECT_EQ(mono.left, mono.right);
  s.width = 0.5;
  // The same note sounds on with only the width changed, so the difference between the sides comes
  // from the width.
  const TwinBlockOut wide = twin_run(state, s, 2048);
  EXPECT_NE(wide.left, wide.right);
}

TEST(TwinDelay, ShortestIsOneSampleAndLongestOnePointZeroFiveSeconds) {
  // One value below the range, one at each end and one above it: 0 and 1 must both echo after 1
  // sample, 50400 and 96000 both after 50400.
  for (const double d : {0.0, 1.0, 1.05 * kTwinTestRate, 2.0 * kTwinTestRate}) {
    TwinFx fx = twin_fx_new(kTwinTestRate, kTwinTestRate);
    TwinDelayLine& line = fx.delay_left;
    // The render's target, then the line's own hold.
    const double target = std::fmin(std::fmax(d, 1.0), 1.05 * kTwinTestRate);
    std::size_t echo = 0;
    for (std::size_t n = 0; n < line.samples.size() && echo == 0; ++n) {
      // A single 1 goes in, followed by zeros with no feedback, and the first output above 0.5
      // marks the delay. An echo of 0 means none found yet, which also keeps the loop going.
      if (twin_delay_tick(line, n == 0 ? 1.0 : 0.0, target, 0.0) > 0.5) echo = n;
    }
    EXPECT_EQ(echo, d <= 1.0 ? 1U : static_cast<std::size_t>(1.05 * kTwinTestRate)) << d;
  }
}

TEST(TwinRender, TheEffectsFollowTheRateOnlyPastOneHertz) {
  TwinSettings s = twin_plain();
  s.delay_on = true;
  s.delay_level = 0.5;
  s.fx_mix = 1.0;
  s.delay_time = 0.01;
  s.resonance = 0.5;
  s.cutoff = 2000.0;
  TwinState state = twin_state_new();
  twin_prepare(state, 44100.0);
  twin_note_on(state, s, 60.0, 44100.0);
  twin_run(state, s, 1024);
  // Fresh lines hold only zeros, so a non-zero sample proves that the lines were kept and not
  // rebuilt.
  const auto filled = [](const TwinFx& fx) {
    return std::any_of(fx.delay_left.samples.begin(), fx.delay_left.samples.end(), [](float x) { return x != 0.0F; });
  };
  ASSERT_TRUE(filled(*state.fx));
  twin_note_on(state, s, 60.0, 44100.5);
  // A block of no frames still brings the effects to the note's rate, without writing new sound
  // into the lines under test. Half a hertz is too little to rebuild them.
  twin_run(state, s, 0);
  EXPECT_EQ(state.fx->rate, 44100.0);
  EXPECT_TRUE(filled(*state.fx));
  twin_prepare(state, 44100.5);
  EXPECT_TRUE(filled(*state.fx));
  twin_note_on(state, s, 60.0, 48000.0);
  twin_run(state, s, 0);
  EXPECT_EQ(state.fx->rate, 48000.0);
  EXPECT_FALSE(filled(*state.fx));
  EXPECT_EQ(state.fx->ladder, (std::array<double, 4>{}));
  EXPECT_EQ(state.fx->delay_left.samples.size(), twin_delay_length(48000.0));
  // The longest delay is 1.05 * 48000 = 50400 samples, and the line has four more.
  EXPECT_EQ(state.fx->delay_left.samples.size(), 50404U);
}

TEST(TwinRender, ARateTooLowForTheCutoffRangeStaysFiniteAndBounded) {
  TwinSettings s = twin_plain();
  s.chorus_on = true;
  s.chorus_rate = 1.0;
  s.chorus_depth = 1.0;
  s.reverb_on = s.delay_on = true;
  s.reverb_level = s.delay_level = s.fx_mix = 1.0;
  s.delay_feedback = 0.95;
  s.resonance = 1.0;
  s.noise_level = 1.0;
  // At 30 Hz, note 60 (about 261.6 Hz) runs through almost nine cycles per sample, and the cutoff
  // of 20000 lies far above half the rate.
  for (const double rate : {30.0, 44.0, 1.0}) {
    TwinState state = twin_state_new();
    twin_note_on(state, s, 60.0, rate);
    for (int block = 0; block < 4; ++block) {
      const TwinBlockOut out = twin_run(state, s, 256);
      for (std::size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::abs(out.left[i]) <= 1.0F) << rate;
        ASSERT_TRUE(std::isfinite(out.right[i]) && std::abs(out.right[i]) <= 1.0F) << rate;
      }
    }
  }
}

TEST(TwinRender, LoudOutputBendsTowardsOneAndNeverPassesIt) {
  TwinSettings s = twin_plain();
  s.volume = 1.0;
  s.resonance = 1.0;
  TwinState state = twin_state_new();
  for (double note : {48.0, 55.0, 60.0, 64.0, 67.0, 72.0, 76.0, 79.0}) twin_note_on(state, s, note, kTwinTestRate);
  float peak = 0.0F;
  for (int block = 0; block < 8; ++block) {
    const TwinBlockOut out = twin_run(state, s, 512);
    for (const float x : out.left) peak = std::max(peak, std::abs(x));
  }
  // The lower bound matters as much as the upper one: a quiet output would stay below 1 without
  // ever being bent.
  EXPECT_GT(peak, 0.7F);
  EXPECT_LT(peak, 1.0F);
}

TEST(TwinRender, FinishedVoicesGoAfterTheBlockAndTheFilterEnvelopeFollows) {
  TwinSettings s = twin_plain();
  TwinState state = twin_state_new();
  twin_note_on(state, s, 60.0, kTwinTestRate);
  twin_note_on(state, s, 64.0, kTwinTestRate);
  twin_run(state, s, 256);
  twin_note_off(state, s, 60.0);
  twin_run(state, s, 256);
  EXPECT_EQ(state.voices.size(), 2U);  // 50 ms release, still above 1e-5
  // One filter envelope serves all voices, and the key still held on 64 is enough to keep it in
  // sustain.
  EXPECT_EQ(state.filter_stage, kTwinSustain);
  // 4096 samples outlast the 2400 of the release, so the voice of 60 ends inside this block and is
  // gone after it.
  twin_run(state, s, 4096);
  ASSERT_EQ(state.voices.size(), 1U);
  EXPECT_EQ(state.voices[0].note, 64.0);
  twin_note_off(state, s, 64.0);
  twin_run(state, s, 16);
  EXPECT_EQ(state.filter_stage, kTwinRelease);  // no gated voice at the block's start
  const double from = state.filter_level;
  twin_note_on(state, s, 67.0, kTwinTestRate);
  EXPECT_EQ(state.filter_stage, kTwinAttack);
  EXPECT_EQ(state.filter_level, from);  // the attack restarts from where it is
}

}  // namespace
}  // namespace engine
