#include "engine/src/voices/voices.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/src/models/core/core.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr double kLnTen = 2.302585092994046;

VoiceEnvelope adsr(std::uint64_t attack, double decay, double sustain, double release) {
  VoiceEnvelope envelope;
  envelope.attack = attack;
  envelope.decay = decay;
  envelope.sustain = sustain;
  envelope.release = release;
  envelope.stage = kStageAttack;
  return envelope;
}

TEST(EnvelopeTick, RunsAttackDecayAndRelease) {
  VoiceEnvelope envelope = adsr(4, 10.0, 0.5, 20.0);
  envelope.attack_from = 0.2;
  const std::array<double, 3> attack{0.4, 0.6, 0.8};
  for (const double expected : attack) EXPECT_NEAR(envelope_tick(envelope), expected, 1e-15);
  EXPECT_EQ(envelope_tick(envelope), 1.0);  // the attack's last sample is the peak
  EXPECT_EQ(envelope.stage, kStageDecay);
  EXPECT_EQ(envelope.counter, 0U);
  EXPECT_DOUBLE_EQ(envelope_tick(envelope), 0.5 + 0.5 * std::exp(-1.0 / 10.0));
  for (int i = 0; i < 2000; ++i) envelope_tick(envelope);
  EXPECT_NEAR(envelope.level, 0.5, 1e-12);  // decay holds at the sustain level
  EXPECT_EQ(envelope.stage, kStageDecay);

  envelope_release(envelope);
  EXPECT_EQ(envelope.stage, kStageRelease);
  const double from = envelope.release_from;
  EXPECT_DOUBLE_EQ(envelope_tick(envelope), from * std::exp(-1.0 / 20.0));
  // A release of t seconds as t x rate / ln 10 reaches a tenth in t seconds.
  VoiceEnvelope timed = adsr(0, 0.0, 1.0, 0.5 * 1000.0 / kLnTen);
  timed.stage = kStageRelease;
  timed.release_from = 1.0;
  for (int i = 0; i < 500; ++i) envelope_tick(timed);
  EXPECT_NEAR(timed.level, 0.1, 1e-12);
}

TEST(EnvelopeTick, ZeroTimesJumpAndIdleIsSilent) {
  VoiceEnvelope instant = adsr(0, 0.0, 0.3, 0.0);
  EXPECT_EQ(envelope_tick(instant), 1.0);  // an attack of 0 peaks on the first tick
  EXPECT_EQ(envelope_tick(instant), 0.3);  // a decay of 0 is at sustain at once
  envelope_release(instant);
  EXPECT_EQ(envelope_tick(instant), 0.0);

  VoiceEnvelope no_release = adsr(10, 5.0, 0.4, 0.0);
  no_release.release.reset();
  envelope_tick(no_release);
  envelope_release(no_release);  // released in attack: on to decay
  EXPECT_EQ(no_release.stage, kStageDecay);
  for (int i = 0; i < 500; ++i) envelope_tick(no_release);
  envelope_release(no_release);  // released in decay: holds its sustain
  EXPECT_EQ(no_release.stage, kStageDecay);
  EXPECT_NEAR(envelope_tick(no_release), 0.4, 1e-12);

  VoiceEnvelope released_without = adsr(0, 0.0, 0.0, 0.0);
  released_without.release.reset();
  released_without.stage = kStageRelease;
  released_without.release_from = 0.8;
  EXPECT_EQ(envelope_tick(released_without), 0.0);  // no release time: silent at once

  VoiceEnvelope idle = adsr(0, 0.0, 0.0, 1.0);
  idle.stage = kStageIdle;
  idle.level = 0.7;
  EXPECT_EQ(envelope_tick(idle), 0.0);
  envelope_release(idle);
  EXPECT_EQ(idle.stage, kStageIdle);
}

bool same_envelope(const VoiceEnvelope& a, const VoiceEnvelope& b) {
  return a.stage == b.stage && a.counter == b.counter &&
         std::bit_cast<std::uint64_t>(a.level) == std::bit_cast<std::uint64_t>(b.level);
}

// Moving an envelope on by n must leave what n ticks leave, to the bit,
// from every stage and across the attack's end, for steps that stop short
// of it, land on it and run past it.
TEST(EnvelopeAdvance, LeavesWhatAsManyTicksLeave) {
  VoiceEnvelope from_level = adsr(50, 300.0, 0.35, 40.0);
  from_level.attack_from = 0.25;
  VoiceEnvelope released = adsr(10, 30.0, 0.6, 80.0);
  released.stage = kStageRelease;
  released.release_from = 0.7;
  VoiceEnvelope no_release = adsr(0, 20.0, 0.5, 0.0);
  no_release.release.reset();
  no_release.stage = kStageRelease;
  no_release.release_from = 0.9;
  VoiceEnvelope idle = adsr(5, 1.0, 0.5, 1.0);
  idle.stage = kStageIdle;
  idle.level = 0.4;
  VoiceEnvelope other = adsr(5, 1.0, 0.5, 1.0);
  other.stage = 7;
  other.level = 0.3;
  const std::vector<VoiceEnvelope> starts{adsr(0, 0.0, 0.3, 0.0), adsr(1, 10.0, 0.5, 20.0),  from_level,
                                          adsr(64, 0.0, 0.2, 5.0), adsr(3, 4000.0, 0.8, 1.0), released,
                                          no_release,              idle,                      other};
  for (std::size_t c = 0; c < starts.size(); ++c) {
    for (const std::uint64_t step : {0ULL, 1ULL, 7ULL, 49ULL, 50ULL, 51ULL, 64ULL, 256ULL}) {
      VoiceEnvelope ticked = starts[c];
      VoiceEnvelope moved = starts[c];
      for (int call = 0; call < 6; ++call) {
        for (std::uint64_t i = 0; i < step; ++i) (void)envelope_tick(ticked);
        envelope_advance(moved, step);
        ASSERT_TRUE(same_envelope(ticked, moved)) << c << " " << step << " " << call;
      }
    }
  }
}

// Settled: every later tick gives the sustain exactly; never while a tick
// would still move the level, nor outside the decay.
TEST(EnvelopeSettled, OnlyOnceTheDecayCanNoLongerMoveTheLevel) {
  for (const double sustain : {0.8, 0.3, 1.0}) {
    VoiceEnvelope envelope = adsr(0, 100.0, sustain, 50.0);
    EXPECT_FALSE(envelope_settled(envelope));  // in its attack
    (void)envelope_tick(envelope);
    bool settled_seen = false;
    for (int i = 0; i < 8000; ++i) {
      const bool settled = envelope_settled(envelope);
      const double level = envelope_tick(envelope);
      if (settled) {
        settled_seen = true;
        ASSERT_EQ(level, sustain) << i;
      } else {
        ASSERT_FALSE(settled_seen) << i;  // once settled it stays settled
      }
    }
    EXPECT_TRUE(settled_seen) << sustain;
    envelope_release(envelope);
    EXPECT_FALSE(envelope_settled(envelope));
  }
  // A sustain of 0 is never reached to the bit: the decay falls towards it.
  VoiceEnvelope to_zero = adsr(0, 10.0, 0.0, 5.0);
  for (int i = 0; i < 100000; ++i) (void)envelope_tick(to_zero);
  EXPECT_FALSE(envelope_settled(to_zero));
}

TEST(VoiceRelease, StartsFromTheLevelAtLeastZero) {
  VoiceEnvelope envelope = adsr(10, 5.0, 0.4, 3.0);
  envelope.level = -0.25;
  envelope.counter = 7;
  envelope_release(envelope);
  EXPECT_EQ(envelope.stage, kStageRelease);
  EXPECT_EQ(envelope.counter, 0U);
  EXPECT_EQ(envelope.release_from, 0.0);
}

TEST(GlideTick, LandsOnTheTargetFromEitherSide) {
  struct Case {
    double from, target, step;
    int samples;  // until the glide ends
  };
  const Case cases[] = {{100.0, 110.0, 4.0, 3}, {110.0, 100.0, -4.0, 3}, {100.0, 108.0, 4.0, 2},
                        {100.0, 100.0, 0.0, 1}};
  for (const Case& c : cases) {
    GenericVoice voice;
    voice.current_hz = c.from;
    voice.target_hz = c.target;
    voice.glide_step = c.step;
    voice.gliding = true;
    int samples = 0;
    while (voice.gliding && samples < 100) {
      glide_tick(voice);
      ++samples;
    }
    EXPECT_EQ(samples, c.samples) << c.from << " to " << c.target;
    EXPECT_EQ(voice.current_hz, c.target);
  }
  GenericVoice still;
  still.current_hz = 50.0;
  still.target_hz = 60.0;
  glide_tick(still);
  EXPECT_EQ(still.current_hz, 60.0);  // not gliding: on the target
}

TEST(VoiceOutputSample, CountsAndClampsWhatExceedsFullScale) {
  GenericVoice voice;
  EXPECT_EQ(voice_output_sample(voice, 1.0), 1.0F);
  EXPECT_EQ(voice_output_sample(voice, -0.5), -0.5F);
  EXPECT_EQ(voice.clip_count, 0U);
  EXPECT_EQ(voice_output_sample(voice, 1.5), 1.0F);
  EXPECT_EQ(voice_output_sample(voice, -3.0), -1.0F);
  EXPECT_EQ(voice.clip_count, 2U);
}

TEST(VoiceMix, EveryPartialSumIsClamped) {
  std::vector<float> out(3, 0.8F);
  const std::vector<float> loud(3, 0.8F);
  mix_into(out, loud);
  EXPECT_EQ(out, std::vector<float>(3, 1.0F));  // not 1.6
  const std::vector<float> negative(2, -0.8F);
  mix_into(out, negative);  // over the shorter length only
  EXPECT_NEAR(out[0], 0.2F, 1e-6F);  // from the clamped 1.0, not from 1.6
  EXPECT_EQ(out[2], 1.0F);
}

TEST(VoiceRender, AReleasedVoiceLeavesOnlyOnceAtOrBelowTheThreshold) {
  EngineCore core(test::design_with({}));
  const auto voice = [](bool gate, double level, bool on_mod) {
    GenericVoice v;
    v.gate = gate;
    v.amp_on_mod_env = on_mod;
    (on_mod ? v.mod_env : v.amp_env).level = level;
    v.note = level;
    return v;
  };
  core.voices = {voice(false, 1e-4, false),       voice(false, 1.00001e-4, false),
                 voice(true, 0.0, false),         voice(false, std::nan(""), false),
                 voice(false, 0.5, true),         voice(false, 1e-5, true)};
  core.voices[4].amp_env.level = 0.0;  // the amplifier follows mod_env
  core.voices[5].amp_env.level = 0.9;
  std::vector<float> out(16, 0.5F);
  {
    const test::CountedHeapCalls counted;
    core.render_voices_chunk(out);
    EXPECT_EQ(counted.calls(), 0U);
  }
  ASSERT_EQ(core.voices.size(), 3U);
  EXPECT_EQ(core.voices[0].note, 1.00001e-4);
  EXPECT_TRUE(core.voices[1].gate);
  EXPECT_EQ(core.voices[2].note, 0.5);
  EXPECT_EQ(out, std::vector<float>(16, 0.0F));  // no current voice: zeros
}

TEST(VoiceTicks, AllocateNothing) {
  GenericVoice voice;
  voice.amp_env = adsr(3, 10.0, 0.5, 10.0);
  voice.mod_env = adsr(5, 10.0, 0.5, 10.0);
  voice.gliding = true;
  voice.glide_step = 1.0;
  voice.target_hz = 10.0;
  const test::CountedHeapCalls counted;
  for (int i = 0; i < 64; ++i) {
    glide_tick(voice);
    envelope_tick(voice.amp_env);
    envelope_tick(voice.mod_env);
    if (i == 32) {
      envelope_release(voice.amp_env);
      envelope_release(voice.mod_env);
    }
    (void)voice_output_sample(voice, voice.amp_env.level * 2.0);
  }
  EXPECT_EQ(counted.calls(), 0U);
}

}  // namespace
}  // namespace engine
