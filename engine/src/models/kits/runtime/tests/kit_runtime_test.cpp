#include "engine/src/models/kits/runtime/kit_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/src/models/kits/runtime/tests/kit_test_table.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"

namespace engine {
namespace {

using test::kKitTestTable;

void kit_test_strike(KitVoicePool& pool, std::size_t row, double rate,
                     KitVoiceParams params = test::kit_test_params()) {
  kit_voice_trigger(pool, row, kKitTestTable[row], params, rate);
}

std::span<const float> kit_test_render(KitVoicePool& pool, std::size_t channels, std::size_t frames,
                                       double gain, std::span<const KitEvent> events = {}) {
  return kit_render_voices(pool, kKitTestTable, channels, frames, gain, events,
                           [](std::size_t, double velocity) {
                             KitVoiceParams params = test::kit_test_params();
                             params.velocity = velocity;
                             return params;
                           });
}

TEST(KitRuntime, ChokeFadeIsFourMillisecondsAtTheStrikeRate) {
  struct Case {
    double rate;
    std::uint32_t fade;
    double voice_rate;
  };
  // 0 with no rate ever given: the 44.1 kHz fade and voice rate.
  for (const Case c : {Case{44100.0, 176, 44100.0}, Case{48000.0, 192, 48000.0}, Case{0.0, 176, 44100.0},
                       Case{96000.0, 384, 96000.0}}) {
    KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
    kit_test_strike(pool, test::kKitTestHalf, c.rate);
    kit_test_strike(pool, test::kKitTestHalf, c.rate);
    ASSERT_EQ(pool.voices.size(), 2U);
    EXPECT_EQ(pool.voices[0].fade_len, c.fade) << c.rate;
    EXPECT_EQ(pool.voices[0].fade_left, c.fade) << c.rate;
    EXPECT_EQ(pool.voices[1].fade_len, 0U);
    EXPECT_EQ(pool.voices[1].sample_rate, c.voice_rate);
  }
  // At least one frame; a count beyond 32 bits holds at the largest.
  EXPECT_EQ(kit_fade_frames(100.0), 1U);
  EXPECT_EQ(kit_fade_frames(1000.0), 4U);
  EXPECT_EQ(kit_fade_frames(1e13), 4294967295U);
}

TEST(KitRuntime, ABadRateFallsBackToTheLastGoodOne) {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  kit_test_strike(pool, test::kKitTestHalf, 48000.0);
  for (const double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    kit_test_strike(pool, test::kKitTestHalf, bad);
    EXPECT_EQ(pool.sample_rate, 48000.0) << bad;
    EXPECT_EQ(pool.voices.back().sample_rate, 48000.0) << bad;
    // The voice before it was choked at the fallback rate's 4 ms.
    EXPECT_EQ(pool.voices[pool.voices.size() - 2].fade_len, 192U) << bad;
  }
  KitVoicePool fresh = make_kit_voice_pool(test::kKitTestRows);
  kit_test_strike(fresh, test::kKitTestHalf, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(fresh.sample_rate, 0.0);
  EXPECT_EQ(fresh.voices.back().sample_rate, 44100.0);
}

TEST(KitRuntime, HatPairsChokeEachOtherAndOtherRowsSoundOn) {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  kit_test_strike(pool, test::kKitTestOhat, 48000.0);
  kit_test_strike(pool, test::kKitTestQuarter, 48000.0);
  kit_test_strike(pool, test::kKitTestChat, 48000.0);
  EXPECT_EQ(pool.voices[0].fade_len, 192U);  // the open hat, by the closed hat's aliases
  EXPECT_EQ(pool.voices[1].fade_len, 0U);
  EXPECT_EQ(pool.voices[2].fade_len, 0U);
  (void)kit_test_render(pool, test::kKitTestRows, 10, 0.1);
  kit_test_strike(pool, test::kKitTestOhat, 48000.0);
  EXPECT_EQ(pool.voices[1].fade_len, 0U);
  EXPECT_EQ(pool.voices[2].fade_len, 192U);  // the closed hat, by the open hat's
  // The first open hat keeps its fade: it is not restarted by a second choke.
  EXPECT_EQ(pool.voices[0].fade_left, 182U);
  EXPECT_EQ(pool.voices[0].fade_len, 192U);
}

TEST(KitRuntime, AFadeOfNFramesPlaysNGainsAndEnds) {
  // 1 kHz: a fade of 4 frames.
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  kit_test_strike(pool, test::kKitTestHalf, 1000.0);
  kit_test_strike(pool, test::kKitTestQuarter, 1000.0);
  kit_test_strike(pool, test::kKitTestHalf, 1000.0);
  KitVoice& voice = pool.voices[0];
  ASSERT_EQ(voice.fade_len, 4U);
  for (const double gain : {4.0, 3.0, 2.0, 1.0}) {
    ASSERT_TRUE(voice.active);
    EXPECT_DOUBLE_EQ(kit_voice_frame(voice), 0.5 * gain / 4.0);
    // A further choke during the fade changes nothing.
    kit_test_strike(pool, test::kKitTestQuarter, 1000.0);
  }
  EXPECT_FALSE(voice.active);
  EXPECT_EQ(voice.frames, 4U);
  EXPECT_DOUBLE_EQ(voice.peak, 0.5);

  // In a block: the first voice of two struck at one offset sounds 4 frames
  // and is gone after the block; the second plays on.
  KitVoicePool block = make_kit_voice_pool(test::kKitTestRows);
  block.sample_rate = 1000.0;
  const std::vector<KitEvent> events = {{2, test::kKitTestHalf}, {2, test::kKitTestHalf}};
  const std::span<const float> out = kit_test_render(block, 1, 10, 0.5, events);
  const std::vector<float> expected = {0, 0, 0.5F, 0.4375F, 0.375F, 0.3125F, 0.25F, 0.25F, 0.25F, 0.25F};
  for (std::size_t f = 0; f < expected.size(); ++f) EXPECT_FLOAT_EQ(out[f], expected[f]) << f;
  ASSERT_EQ(block.voices.size(), 1U);
  EXPECT_EQ(block.voices[0].serial, 2U);
  EXPECT_EQ(block.voices[0].fade_len, 0U);
}

TEST(KitRuntime, TheThirtyThirdStrikeDropsTheFirstAtOnce) {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  const std::array<std::size_t, 3> rows = {test::kKitTestHalf, test::kKitTestQuarter, test::kKitTestMinus};
  for (std::size_t i = 0; i < 32; ++i) kit_test_strike(pool, rows[i % 3], 48000.0);
  ASSERT_EQ(pool.voices.size(), 32U);
  kit_test_strike(pool, test::kKitTestTime, 48000.0);
  ASSERT_EQ(pool.voices.size(), 32U);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(pool.voices[i].serial, i + 2) << i;
  EXPECT_EQ(pool.voices.back().row, test::kKitTestTime);
  EXPECT_EQ(pool.trigger_count, 33U);
  for (std::size_t i = 0; i < 40; ++i) kit_test_strike(pool, test::kKitTestTime, 48000.0);
  EXPECT_EQ(pool.voices.size(), 32U);
  EXPECT_EQ(pool.voices.front().serial, 42U);
}

TEST(KitRuntime, TheMixIsSoftClippedAndSplitInProportion) {
  // One voice of 0.5 at gain 2: a mix of 1.0 comes out at 0.7 + 0.3 tanh(1).
  KitVoicePool one = make_kit_voice_pool(test::kKitTestRows);
  kit_test_strike(one, test::kKitTestHalf, 48000.0);
  const std::span<const float> single = kit_test_render(one, 2, 4, 2.0);
  EXPECT_NEAR(single[0], 0.9284782467867294, 1e-7);
  EXPECT_EQ(single[4], 0.0F);
  EXPECT_NEAR(one.peak, 0.9284782467867294, 1e-15);

  // Two rows: 0.5 and 0.25 at gain 2 (mix 1.5) share the clipped mix 2 : 1.
  KitVoicePool two = make_kit_voice_pool(test::kKitTestRows);
  kit_test_strike(two, test::kKitTestHalf, 48000.0);
  kit_test_strike(two, test::kKitTestQuarter, 48000.0);
  const std::size_t frames = 3;
  const std::span<const float> split = kit_test_render(two, test::kKitTestRows, frames, 2.0);
  const double clipped = 0.7 + 0.3 * std::tanh(0.8 / 0.3);
  for (std::size_t f = 0; f < frames; ++f) {
    const float a = split[test::kKitTestHalf * frames + f];
    const float b = split[test::kKitTestQuarter * frames + f];
    EXPECT_NEAR(a, clipped * 2.0 / 3.0, 1e-7);
    EXPECT_NEAR(b, clipped / 3.0, 1e-7);
    EXPECT_NEAR(a + b, clipped, 1e-6);
  }
  std::vector<float> summed(frames);
  kit_sum_channels(split, test::kKitTestRows, summed);
  for (const float s : summed) EXPECT_NEAR(s, clipped, 1e-6);

  // Voices that cancel: each channel is its accumulator times the gain.
  KitVoicePool cancel = make_kit_voice_pool(test::kKitTestRows);
  kit_test_strike(cancel, test::kKitTestHalf, 48000.0);
  kit_test_strike(cancel, test::kKitTestMinus, 48000.0);
  const std::span<const float> zero = kit_test_render(cancel, test::kKitTestRows, 1, 3.0);
  EXPECT_FLOAT_EQ(zero[test::kKitTestHalf], 1.5F);
  EXPECT_FLOAT_EQ(zero[test::kKitTestMinus], -1.5F);
  EXPECT_EQ(cancel.peak, 0.0);
}

TEST(KitRuntime, EventsStrikeAtTheirOffsetsInListOrder) {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  pool.sample_rate = 48000.0;
  const std::size_t channels = 4;
  const std::size_t frames = 8;
  // Row 5 is not below the channel count: skipped. At offset 3 the open
  // hat is struck after the closed one, so it chokes it.
  const std::vector<KitEvent> events = {
      {1, test::kKitTestHalf}, {2, test::kKitTestTime}, {3, test::kKitTestChat}, {3, test::kKitTestOhat}};
  const std::span<const float> out = kit_test_render(pool, channels, frames, 0.25, events);
  for (std::size_t f = 0; f < frames; ++f) EXPECT_FLOAT_EQ(out[f], f < 1 ? 0.0F : 0.125F) << f;
  EXPECT_EQ(out[test::kKitTestChat * frames + 2], 0.0F);
  EXPECT_FLOAT_EQ(out[test::kKitTestChat * frames + 3], 0.125F);  // first frame of its fade
  EXPECT_FLOAT_EQ(out[test::kKitTestOhat * frames + 3], 0.125F);
  ASSERT_EQ(pool.voices.size(), 3U);
  EXPECT_EQ(pool.voices[1].row, test::kKitTestChat);
  EXPECT_EQ(pool.voices[1].fade_len, 192U);
  EXPECT_EQ(pool.voices[2].row, test::kKitTestOhat);
  EXPECT_EQ(pool.voices[2].fade_len, 0U);
  EXPECT_EQ(pool.channel_activity, (std::vector<std::uint8_t>{1, 1, 1, 0}));

  // Listed the other way round, the closed hat chokes the open one.
  KitVoicePool other = make_kit_voice_pool(test::kKitTestRows);
  const std::vector<KitEvent> reversed = {{0, test::kKitTestOhat}, {0, test::kKitTestChat}};
  (void)kit_test_render(other, channels, 1, 0.5, reversed);
  EXPECT_EQ(other.voices[0].row, test::kKitTestOhat);
  EXPECT_NE(other.voices[0].fade_len, 0U);
  EXPECT_EQ(other.voices[1].fade_len, 0U);
  // With no rate given the events strike at 44.1 kHz.
  EXPECT_EQ(other.voices[1].sample_rate, 44100.0);
  EXPECT_EQ(other.voices[0].fade_len, 176U);
}

TEST(KitRuntime, RowsBeyondTheChannelsMixIntoTheLastAndActivityFollowsTheBlock) {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  kit_test_strike(pool, test::kKitTestQuarter, 48000.0);
  kit_test_strike(pool, test::kKitTestHalf, 48000.0);
  const std::span<const float> out = kit_test_render(pool, 2, 2, 0.5);
  EXPECT_FLOAT_EQ(out[0], 0.25F);
  EXPECT_FLOAT_EQ(out[2], 0.125F);  // row 4 in channel 1, with no activity byte
  EXPECT_EQ(pool.channel_activity, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_DOUBLE_EQ(pool.peak, 0.375);

  pool.voices.clear();
  (void)kit_test_render(pool, 2, 2, 1.0);
  EXPECT_EQ(pool.channel_activity, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(pool.peak, 0.0);
}

TEST(KitRuntime, TheFirstFrameIsAtTimeZero) {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  kit_test_strike(pool, test::kKitTestTime, 48000.0);
  KitVoice& voice = pool.voices[0];
  EXPECT_EQ(kit_voice_frame(voice), 0.0);
  EXPECT_EQ(kit_voice_frame(voice), 1.0 / 48000.0);
  EXPECT_EQ(voice.frames, 2U);
}

TEST(KitRuntime, PruneKeepsTheSoundingVoicesInOrder) {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  for (std::size_t i = 0; i < 6; ++i) kit_test_strike(pool, test::kKitTestQuarter + (i % 2), 48000.0);
  pool.voices[0].active = false;
  pool.voices[3].active = false;
  pool.voices[4].active = false;
  kit_prune_voices(pool);
  ASSERT_EQ(pool.voices.size(), 3U);
  EXPECT_EQ(pool.voices[0].serial, 2U);
  EXPECT_EQ(pool.voices[1].serial, 3U);
  EXPECT_EQ(pool.voices[2].serial, 6U);
}

TEST(KitRuntime, NonFiniteValuesAddNothingAndTheVoiceEndsByItsTest) {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  // Decay 0.01: the voice may end once t > 0.063.
  kit_test_strike(pool, test::kKitTestNan, 1000.0, test::kit_test_params(0.01));
  const std::span<const float> first = kit_test_render(pool, test::kKitTestRows, 60, 1.0);
  for (const float value : first) EXPECT_EQ(value, 0.0F);
  ASSERT_EQ(pool.voices.size(), 1U);
  EXPECT_EQ(pool.channel_activity[test::kKitTestNan], 1U);
  (void)kit_test_render(pool, test::kKitTestRows, 10, 1.0);
  EXPECT_TRUE(pool.voices.empty());
}

TEST(KitRuntime, TheSeedComesFromTheSerial) {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  for (std::size_t i = 0; i < 3; ++i) kit_test_strike(pool, test::kKitTestHalf, 48000.0);
  EXPECT_EQ(pool.voices[0].seed, 0xBB728D20U);
  EXPECT_EQ(pool.voices[1].seed, 0x192B07F3U);
  EXPECT_EQ(pool.voices[2].seed, 0xFFE39982U);
  EXPECT_EQ(pool.voices[2].spec, &kKitTestTable[test::kKitTestHalf]);
}

// A stored row: `words` constant words, at 48 kHz.
struct KitTestStored {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  explicit KitTestStored(std::size_t words, std::int16_t word = 2047) {
    pool.samples.resize(test::kKitTestRows);
    pool.samples[test::kKitTestTime] = std::make_shared<const std::vector<std::int16_t>>(words, word);
  }
  // Renders the struck voice frame by frame to its end: its values.
  std::vector<double> play(const KitVoiceParams& params) {
    kit_voice_trigger(pool, test::kKitTestTime, kKitTestTable[test::kKitTestTime], params, 48000.0);
    KitVoice& voice = pool.voices.back();
    std::vector<double> values;
    while (voice.active && values.size() < 200000) values.push_back(kit_voice_frame(voice));
    return values;
  }
};

TEST(KitRuntime, AStoredRowPlaysItsWordsToTheDecayOrTheirEnd) {
  // 2,604 words: 0.1 s at the word rate; +12 reads it in 0.05 s.
  for (const auto& [tune, end_frame] : {std::pair{0.0, 4800.0}, std::pair{12.0, 2400.0}}) {
    KitTestStored stored(2604);
    KitVoiceParams params = test::kit_test_params(2.0);
    params.tune = tune;
    const std::vector<double> values = stored.play(params);
    EXPECT_NEAR(static_cast<double>(values.size()), end_frame + 1.0, 1.0) << tune;
    EXPECT_EQ(values.back(), 0.0);
    // The 8 ms fade before the data's end, at the read rate: half way 4 ms
    // before it.
    EXPECT_NEAR(values[static_cast<std::size_t>(end_frame - 192.0)], 0.5, 2e-3) << tune;
    EXPECT_NEAR(values[static_cast<std::size_t>(end_frame / 2.0)], 1.0, 1e-9) << tune;
  }
  // A decay of 20 ms ends a long sound, faded over its last 8 ms.
  KitTestStored stored(26040);
  const std::vector<double> values = stored.play(test::kit_test_params(0.02));
  EXPECT_NEAR(static_cast<double>(values.size()), 961.0, 1.0);
  EXPECT_NEAR(values[960 - 192], 0.5, 2e-3);
  EXPECT_NEAR(values[500], 1.0, 1e-9);
  // The level is taken twice; words beyond 12 bits read as full scale.
  KitTestStored loud(26040, -4000);
  KitVoiceParams quiet = test::kit_test_params(0.02);
  quiet.level = 0.5;
  EXPECT_NEAR(loud.play(quiet)[500], -0.25, 1e-9);
  // A start past the data's end gives nothing and ends at once.
  KitTestStored late(100);
  KitVoiceParams start = test::kit_test_params(2.0);
  start.start = 4095.0;
  EXPECT_EQ(late.play(start), std::vector<double>{0.0});
}

TEST(KitRuntime, StrikesAndRendersAllocateNothingOnceThePoolIsMade) {
  KitVoicePool pool = make_kit_voice_pool(test::kKitTestRows);
  KitEvents events;
  std::vector<float> out(256);
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (std::size_t block = 0; block < 8; ++block) {
    for (std::size_t i = 0; i < 12; ++i) kit_test_strike(pool, i % test::kKitTestRows, 48000.0);
    events.clear();
    for (std::size_t i = 0; i < 20; ++i) events.push({i * 10, i % 9});
    const std::span<const float> planar = kit_test_render(pool, test::kKitTestRows, out.size(), 0.5, events.view());
    kit_sum_channels(planar, test::kKitTestRows, out);
    EXPECT_LE(pool.voices.size(), kKitMaxVoices);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

}  // namespace
}  // namespace engine
