/*
 * Drives single Stack voices without the model around them: stack_voice_init makes a voice from
 * settings, stack_voice_call prepares what a render needs, and stack_voice_render moves the voice
 * on by as many frames as the output spans hold. The voice carries its state from call to call, so
 * the tests count samples across renders and read its fields in between. Besides single features
 * such as drift, glide and release, they require that cutting a render into calls of another
 * length changes no bit of it.
 */
#include "engine/src/models/stack/stack_voice.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/model_shaping.h"

namespace engine {
namespace {

constexpr double kStackVoiceRate = 48000.0;

// A voice that sounds: oscillator 1's saw through an open low-pass.
StackSettings stack_voice_settings() {
  StackSettings s;
  s.mix_osc1 = 1.0;
  s.vcf_cut = 8000.0;
  // Attack, decay, sustain and release, with times in seconds: the attack of 0.001 is 48 samples
  // at 48 kHz.
  s.aeg = {0.001, 0.1, 1.0, 0.1};
  s.feg = {0.001, 0.1, 0.5, 0.1};
  s.aeg_level = 1.0;
  s.kb_octave = 2.0;
  s.host_tempo = 120.0;
  return s;
}

struct StackVoiceRun {
  std::vector<float> left;
  std::vector<float> right;
};

// Continues the voice from where its last render stopped, so successive calls add up to one run.
StackVoiceRun stack_render_frames(StackVoice& v, const StackSettings& s, std::size_t frames,
                                  double rate = kStackVoiceRate) {
  StackVoiceRun run{std::vector<float>(frames), std::vector<float>(frames)};
  // 220.0 is the pitch a gliding voice heads for, whatever frequency it holds at the moment.
  stack_voice_render(v, s, stack_voice_call(s, rate), 220.0, run.left, run.right);
  return run;
}

TEST(StackVoice, SeedsByNoteAndSerial) {
  const StackSettings s = stack_voice_settings();
  // a and b share note and serial and must match; c differs in the serial alone, which is enough
  // to change its random draws.
  const StackVoice a = stack_voice_init(60, 261.6, kStackVoiceRate, s, 0, 5, 0.8);
  const StackVoice b = stack_voice_init(60, 261.6, kStackVoiceRate, s, 0, 5, 0.8);
  const StackVoice c = stack_voice_init(60, 261.6, kStackVoiceRate, s, 0, 6, 0.8);
  EXPECT_EQ(a.main_stack, b.main_stack);
  EXPECT_EQ(a.osc1_phase, b.osc1_phase);
  EXPECT_EQ(a.drift_target, b.drift_target);
  EXPECT_NE(a.main_stack, c.main_stack);
  EXPECT_NE(a.drift_target, c.drift_target);
  // The seed's stated constants: note 60, serial 5.
  EXPECT_EQ(stack_voice_seed(60.0, 5), (60u * 0x9E3779B1u) ^ (5u * 40503u) ^ 0x2545F491u);
  // The note is rounded, and a serial past 32 bits keeps its low word.
  EXPECT_EQ(stack_voice_seed(59.5, 5), stack_voice_seed(60.0, 5));
  EXPECT_EQ(stack_voice_seed(60.0, (std::uint64_t{1} << 32) + 5), stack_voice_seed(60.0, 5));
  // With serial 0 and a note below zero both products vanish and only the xor constant is left, so
  // a negative note counts as 0.
  EXPECT_EQ(stack_voice_seed(-3.0, 0), 0x2545F491u);
  // The first draw is osc1_stack's first saw.
  EXPECT_EQ(a.osc1_stack[0], lcg_unit(lcg_next(stack_voice_seed(60.0, 5))));
}

TEST(StackVoice, ResetPhaseDrawsOneFewer) {
  StackSettings s = stack_voice_settings();
  const StackVoice free = stack_voice_init(64, 330, kStackVoiceRate, s, 0, 3, 1.0);
  // A reset phase is set to zero without taking a random number. Each value drawn after it
  // therefore gets what the free voice drew one place earlier: osc2_phase takes the free
  // osc1_phase, and so on down to the LFOs. Adding or moving a draw in stack_voice_init breaks
  // this chain.
  s.osc1_phase = true;
  const StackVoice reset = stack_voice_init(64, 330, kStackVoiceRate, s, 0, 3, 1.0);
  EXPECT_EQ(reset.osc1_phase, 0.0);
  EXPECT_EQ(reset.main_stack, free.main_stack);
  EXPECT_EQ(reset.osc2_phase, free.osc1_phase);
  // Phases use a draw u as it is, from 0 to 1, while drift and LFO values use 2u - 1. Only this
  // step crosses from one kind to the other, so only it needs the conversion: a draw of 0.75 gives
  // a drift target of 0.5.
  EXPECT_EQ(reset.drift_target, 2.0 * free.osc2_phase - 1.0);
  EXPECT_EQ(reset.lfo_held[0], free.drift_target);
  EXPECT_EQ(reset.lfo_held[1], free.lfo_held[0]);
}

TEST(StackVoice, StartSetsEnvelopesFromTheSettings) {
  StackSettings s = stack_voice_settings();
  s.feg = {0.5, 1.0, 1.5, 2.0};
  s.feg_key = 1.0;
  const StackVoice v = stack_voice_init(72, 523.25, kStackVoiceRate, s, 0, 1, 1.0);
  EXPECT_EQ(v.key_time_factor, 0.5);  // an octave above middle C halves
  // 0.5 s at 48 kHz is 24,000 samples, halved by the key factor.
  EXPECT_EQ(v.filter_env.attack, 12000U);
  // The decay of 1 s is halved to 24,000 samples, then divided by ln 10 to about 10,423. Taken as
  // a time constant, that lets an exponential fall to a tenth in the full 24,000 samples.
  EXPECT_DOUBLE_EQ(v.filter_env.decay, 24000.0 / std::log(10.0));
  // The sustain of 1.5 is held at 1.0.
  EXPECT_EQ(v.filter_env.sustain, 1.0);
  EXPECT_EQ(v.filter_env.stage, kStageAttack);
  // feg_key leaves the amp envelope alone: 0.001 s stays 48 samples and does not become 24.
  EXPECT_EQ(v.amp_env.attack, 48U);
  EXPECT_TRUE(v.held);
  EXPECT_EQ(v.frequency, 523.25);
}

TEST(StackVoice, DriftTargetMovesEvery8192Samples) {
  StackSettings s = stack_voice_settings();
  s.osc1_drift = 1.0;
  StackVoice v = stack_voice_init(57, 220, kStackVoiceRate, s, 0, 1, 1.0);
  const double first = v.drift_target;
  (void)stack_render_frames(v, s, 1);
  // The drift starts at zero and covers 0.0002 of the way to its target in one sample, so a new
  // target causes no jump in pitch.
  EXPECT_DOUBLE_EQ(v.drift, first * 0.0002);
  (void)stack_render_frames(v, s, 8190);
  // 1 + 8,190 = 8,191 samples so far, one short of the change.
  EXPECT_EQ(v.drift_target, first);
  (void)stack_render_frames(v, s, 1);  // the 8,192nd sample
  EXPECT_NE(v.drift_target, first);
  const double second = v.drift_target;
  (void)stack_render_frames(v, s, 8191);
  // 8,192 + 8,191 = 16,383, again one short of the next change.
  EXPECT_EQ(v.drift_target, second);
}

TEST(StackVoice, LfoFadeReachesFullDepthAfterItsTime) {
  StackLfo lfo;
  lfo.fade = 2.0;
  // The position is in samples and the fade in seconds: 48,000 / (2.0 * 48,000) = 0.5.
  EXPECT_EQ(stack_lfo_fade(lfo, 48000.0, kStackVoiceRate), 0.5);
  EXPECT_LT(stack_lfo_fade(lfo, 95999.0, kStackVoiceRate), 1.0);
  EXPECT_EQ(stack_lfo_fade(lfo, 96000.0, kStackVoiceRate), 1.0);
  // A fade of zero gives no length to divide by, so the depth has to be full at once.
  lfo.fade = 0.0;
  EXPECT_EQ(stack_lfo_fade(lfo, 1.0, kStackVoiceRate), 1.0);
}

TEST(StackVoice, DropoutMutesOnlyWithAPeriod) {
  StackSettings s = stack_voice_settings();
  s.dropout_length = 0.5;
  // A length alone must not mute: without a period there is no dropout.
  s.dropout_period = 0.0;
  StackVoice v = stack_voice_init(57, 220, kStackVoiceRate, s, 0, 1, 1.0);
  const StackVoiceRun never = stack_render_frames(v, s, 2400);
  double energy = 0.0;
  for (const float x : never.left) energy += x * x;
  EXPECT_GT(energy, 0.0);
  s.dropout_period = 1.0;
  StackVoice w = stack_voice_init(57, 220, kStackVoiceRate, s, 0, 1, 1.0);
  // The 2,400 frames last 0.05 s and all of them are muted, so the dropout stands at the start of
  // its period.
  const StackVoiceRun muted = stack_render_frames(w, s, 2400);
  for (const float x : muted.left) ASSERT_EQ(x, 0.0F);
}

TEST(StackVoice, LowRatesAndEveryWaveStayFinite) {
  // At 30 Hz the 220 Hz pitch and the 8,000 Hz cutoff both lie far above the sample rate, which
  // tests the limits on steps and coefficients.
  for (const double rate : {30.0, 8000.0, kStackVoiceRate}) {
    for (std::uint64_t wave = 0; wave <= 6; ++wave) {
      StackSettings s = stack_voice_settings();
      s.osc1.wave = wave;
      // The second oscillator runs through the waves backwards while the modulation, filter type
      // and slope cycle with the wave number. Wave 5, for example, meets osc2 wave 1, osc2_mod 1
      // and vcf_type 2. Not every combination is tried.
      s.osc2.wave = 6 - wave;
      s.mix_osc2 = 0.5;
      s.saw_mix = 0.5;
      s.mix_noise = 0.3;
      s.mix_color = wave % 2 == 1;
      s.mix_feedback = 1.0;
      s.vcf_res = 1.0;
      s.vcf_env = 1.0;
      s.osc2_mod = wave % 4;
      s.osc2_modamt = 1.0;
      s.vcf_type = wave % 3;
      s.vcf_slope = wave % 2 == 0;
      StackVoice v = stack_voice_init(57, 220, rate, s, 0, 1, 1.0);
      StackVoiceRun run{std::vector<float>(4000), std::vector<float>(4000)};
      stack_voice_render(v, s, stack_voice_call(s, rate), 220.0, run.left, run.right);
      for (std::size_t i = 0; i < run.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(run.left[i]) && std::isfinite(run.right[i])) << rate << " wave " << wave;
      }
    }
  }
}

// Within a call the voice holds what does not move: a power of two whose
// exponent stays, the main saws' steps at one pitch, a settled envelope's
// sustain, the feedback's tanh while nothing reads it. A render in long
// calls must give what one call per frame gives, where nothing is held,
// to the bit, and leave the voice in the same state, for patches whose
// exponents stand still or move every sample, with the feedback read and
// not, through the envelopes' settling and into the release. The exact
// formulas, so that the ladder's tuning is not held within a call either.
TEST(StackVoice, LongCallsGiveWhatOneCallPerFrameGives) {
  set_exact_formulas(true);
  struct Case {
    double drift;
    double lfo_pitch;
    double vcf_lfo;
    double mix_feedback;
    std::uint64_t osc2_wave;
  };
  // In turn: a still patch, one whose pitch moves with drift and LFO 1, one with vcf_lfo and the
  // feedback above zero, and a still patch with wave 6 on oscillator 2.
  for (const Case& c : {Case{0.0, 0.0, 0.0, 0.0, 0}, Case{0.18, 0.08, 0.0, 0.0, 5}, Case{0.0, 0.0, 0.6, 0.4, 2},
                        Case{0.0, 0.0, 0.0, 0.0, 6}}) {
    StackSettings s = stack_voice_settings();
    s.aeg = {0.001, 0.01, 0.7, 0.05};
    s.feg = {0.002, 0.02, 0.3, 0.05};
    s.vcf_env = 0.5;
    s.vcf_res = 0.4;
    s.saw_mix = 0.6;
    s.saw_spread = 0.5;
    s.mix_osc2 = 0.4;
    s.osc2.wave = c.osc2_wave;
    s.osc1_drift = c.drift;
    s.lfo1.pitch = c.lfo_pitch;
    s.lfo1.rate = 5.0;
    s.lfo2.filter = 0.5;
    s.lfo2.rate = 3.0;
    s.vcf_lfo = c.vcf_lfo;
    s.mix_feedback = c.mix_feedback;
    const StackVoiceCall call = stack_voice_call(s, kStackVoiceRate);
    StackVoice long_calls = stack_voice_init(57, 220, kStackVoiceRate, s, 0, 1, 0.8);
    // A copy and not a second init, so both voices start from the same state.
    StackVoice frame_calls = long_calls;
    constexpr std::size_t kFrames = 24000;
    constexpr std::size_t kCall = 480;
    std::vector<float> left(kFrames), right(kFrames), one_left(kFrames), one_right(kFrames);
    for (std::size_t at = 0; at < kFrames; at += kCall) {
      // 20,160 is 42 calls of 480, so `at` meets it exactly; a number that is no multiple of kCall
      // would never match and the release would be skipped. It leaves 3,840 frames, longer than
      // the release time of 0.05 s (2,400 frames).
      if (at == 20160) {
        stack_voice_release(long_calls);
        stack_voice_release(frame_calls);
      }
      stack_voice_render(long_calls, s, call, 220.0, std::span<float>(left).subspan(at, kCall),
                         std::span<float>(right).subspan(at, kCall));
      for (std::size_t i = at; i < at + kCall; ++i) {
        stack_voice_render(frame_calls, s, call, 220.0, std::span<float>(one_left).subspan(i, 1),
                           std::span<float>(one_right).subspan(i, 1));
      }
      // Comparing the state after each 480 frames shows roughly where the two voices part, before
      // the sample comparison at the end.
      ASSERT_EQ(long_calls.feedback, frame_calls.feedback) << at;
      ASSERT_EQ(long_calls.filter_env.counter, frame_calls.filter_env.counter) << at;
      ASSERT_EQ(long_calls.filter_env.level, frame_calls.filter_env.level) << at;
      ASSERT_EQ(long_calls.amp_env.level, frame_calls.amp_env.level) << at;
      ASSERT_EQ(long_calls.amp_env.stage, frame_calls.amp_env.stage) << at;
      ASSERT_EQ(long_calls.ladder_left, frame_calls.ladder_left) << at;
      ASSERT_EQ(long_calls.main_stack, frame_calls.main_stack) << at;
    }
    for (std::size_t i = 0; i < kFrames; ++i) {
      // Compares bits because == on floats takes 0.0 and -0.0 as equal.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(one_left[i])) << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(one_right[i])) << i;
    }
    // Confirms that the release was entered, as otherwise the last frames would only have compared
    // held voices.
    EXPECT_EQ(long_calls.amp_env.stage, kStageRelease);
  }
  set_exact_formulas(false);
}

TEST(StackVoice, GlideArrivesAndStops) {
  StackSettings s = stack_voice_settings();
  StackVoice v = stack_voice_init(57, 220, kStackVoiceRate, s, 0, 1, 1.0);
  // The glide is set by hand: 110 Hz to go at 1.25 Hz a sample takes 88 samples.
  v.frequency = 110.0;
  v.gliding = true;
  v.glide_step = 1.25;  // 88 samples to 220 Hz
  (void)stack_render_frames(v, s, 87);
  EXPECT_TRUE(v.gliding);
  // 110 + 87 * 1.25 = 218.75. These numbers are exact in binary, so the test can ask for equality.
  EXPECT_EQ(v.frequency, 218.75);
  (void)stack_render_frames(v, s, 1);
  EXPECT_FALSE(v.gliding);
  EXPECT_EQ(v.frequency, 220.0);
}

TEST(StackVoice, ReleaseEntersReleaseFromTheLevel) {
  StackSettings s = stack_voice_settings();
  StackVoice v = stack_voice_init(57, 220, kStackVoiceRate, s, 0, 1, 1.0);
  (void)stack_render_frames(v, s, 100);
  const double level = v.amp_env.level;
  stack_voice_release(v);
  EXPECT_FALSE(v.held);
  EXPECT_EQ(v.amp_env.stage, kStageRelease);
  // The fall begins at the level read just before the release, so the envelope does not jump.
  EXPECT_EQ(v.amp_env.release_from, level);
  EXPECT_EQ(v.filter_env.stage, kStageRelease);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(StackVoice, OscillatorWavesAtKnownPhases) {
  struct Case {
    std::uint64_t wave;
    double phase;
    double width;
    // Wave 0 is a rising saw, 2 * 0.25 - 1 = -0.5 at phase 0.25; wave 1 goes from -1.0 at phase 0
    // to 1.0 at 0.5.
    double expected;
  };
  // 480 Hz at 48 kHz: a step of 0.01, so the edges are smoothed within it
  // (the square is halfway down on its falling edge).
  for (const Case& c : {Case{0, 0.25, 0.5, -0.5}, Case{1, 0.5, 0.5, 1.0}, Case{1, 0.0, 0.5, -1.0},
                        Case{2, 0.2, 0.5, 1.0}, Case{2, 0.7, 0.5, -1.0}, Case{2, 0.3, 0.3, 0.0},
                        Case{2, 0.5, 0.01, -1.0}, Case{3, 0.25, 0.5, 1.0}, Case{6, 0.25, 0.5, 1.0}}) {
    // A copy, since the tick moves the phase it is given and c.phase is needed for the checks.
    double phase = c.phase;
    SupersawPhases stack{};
    std::uint32_t rng = 1;
    const StackOscOut out = stack_osc_tick(c.wave, phase, stack, 480.0, c.width, supersaw_setting(0, 0, 0), 0.0,
                                           rng, 48000.0);
    // The sample belongs to the phase before the step; the tick advances the phase afterwards.
    EXPECT_NEAR(out.sample, c.expected, 1e-12) << c.wave << " at " << c.phase;
    EXPECT_NEAR(phase, c.phase + 0.01, 1e-12);
    EXPECT_FALSE(out.wrapped);
  }
  double phase = 0.995;
  SupersawPhases stack{};
  std::uint32_t rng = 1;
  const StackOscOut wrapped = stack_osc_tick(0, phase, stack, 480.0, 0.5, supersaw_setting(0, 0, 0), 0.0, rng, 48000.0);
  EXPECT_TRUE(wrapped.wrapped);
  // 0.995 + 0.01 = 1.005 keeps its excess of 0.005 on wrapping, so no time is lost at the edge.
  EXPECT_NEAR(phase, 0.005, 1e-12);
}

}  // namespace
}  // namespace engine
