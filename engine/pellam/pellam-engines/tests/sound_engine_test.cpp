/*
 * Drives an engine through the shared base interface, then checks the free functions that turn a
 * note, a source and a voice into a random state. Voice indices stop at 7, and the seed obeys the
 * same limit. The state then feeds draw_uniform, so notes with the same identity must begin with
 * the same draw.
 */
#include "engine/pellam/pellam-engines/sound_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-engines/silent_engine.h"

namespace pellam {
namespace {

TEST(SoundEngine, EngineBuiltForAnUnknownCodeReportsItAndStaysSilent) {
  const std::unique_ptr<SoundEngine> engine = std::make_unique<SilentEngine>(9);
  EXPECT_EQ(engine->kind(), 9);
  EXPECT_EQ(engine->build_arg(), 1u);
  const SourceParams records[] = {AnalogueParams{}, WavetableParams{}, SampleExtras{}, HarmonicExtras{},
                                  ModalExtras{}};
  const std::array<float, 4> input{0.5f, -0.5f, 1.0f, 1.0f};
  for (const SourceParams& params : records) {
    engine->note_on(12, SourceNote{.velocity = 1.0f, .id = 7, .onset = 3});
    // The buffer starts at 0.25, so the check below passes only if render writes the zeros itself;
    // an engine that left its output untouched would fail.
    std::array<float, 16> out;
    out.fill(0.25f);
    engine->render(12, params, PitchLane{}, std::span<const float>(input), out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(engine->cost(params, 2), 0.0f);
    engine->note_off(3);
  }
}

TEST(SoundEngine, VoiceIndexAboveTheLastActsOnTheLast) {
  EXPECT_EQ(engine_voice(0), 0u);
  EXPECT_EQ(engine_voice(7), 7u);
  EXPECT_EQ(engine_voice(12), 7u);
  EXPECT_EQ(engine_voice(~0u), 7u);
  const SourceNote note{.id = 0x17156075, .group = 4, .part = 1};
  // Voice 12 is read as 7, so both seeds match. The next line shows that the voice does count,
  // since 6 and 7 must differ.
  EXPECT_EQ(voice_seed(note, kSplitMixGolden, 2, 12), voice_seed(note, kSplitMixGolden, 2, 7));
  EXPECT_NE(voice_seed(note, kSplitMixGolden, 2, 6), voice_seed(note, kSplitMixGolden, 2, 7));
}

TEST(SoundEngine, OnsetRestartsOnlyOnResetOscAndResetAll) {
  // Indexed by the onset code: 1 and 3 restart, while 0, 2 and 4 do not.
  const bool expected[] = {false, true, false, true, false};
  for (std::uint8_t onset = 0; onset < 5; ++onset) EXPECT_EQ(onset_restarts(onset), expected[onset]) << int(onset);
}

// Values worked out by hand from the SplitMix64 finaliser for the note of
// serial 5 (id 0x17156075) and the wavetable engine's stream constant.
TEST(SoundEngine, VoiceSeedsFollowTheNoteSourcePartGroupAndVoice) {
  constexpr std::uint64_t kWavetableStream = 0xbbf50763bb047b15ull;
  struct Case {
    std::uint8_t source, part, group;
    unsigned voice;
    std::uint64_t seed;
    double first_uniform;
  };
  const Case cases[] = {
      {1, 1, 0, 3, 0xebf486b7d2f3549dull, 0.5175660848617554},
      {2, 0, 4, 7, 0xfd0264539837cea2ull, 0.33170127868652344},
      {0, 0, 0, 0, 0x8e493116e6b21d2cull, 0.7206292748451233},
  };
  for (const Case& c : cases) {
    const SourceNote note{.pitch = 60.0f, .serial = 5, .id = 0x17156075, .group = c.group, .part = c.part};
    std::uint64_t state = voice_seed(note, kWavetableStream, c.source, c.voice);
    // The state is compared with the seed before a number is drawn from it. Both comparisons are
    // exact, so a change in the mixing or in the conversion to double shows up here.
    EXPECT_EQ(state, c.seed);
    EXPECT_EQ(draw_uniform(state), c.first_uniform);
    // Pitch, velocity, serial and onset do not enter the seed: a second note
    // with the same identity starts from the same state.
    const SourceNote again{.pitch = 30.0f, .velocity = 0.1f, .serial = 99, .id = 0x17156075, .group = c.group,
                           .onset = 2, .part = c.part};
    EXPECT_EQ(voice_seed(again, kWavetableStream, c.source, c.voice), c.seed);
  }
}

}  // namespace
}  // namespace pellam
