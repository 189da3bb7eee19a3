#include "engine/pellam/pellam-core/splitmix64.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pellam {
namespace {

// Values worked out by hand from the published algorithm (a separate
// transcription, not this code), so a slip in a shift or a constant shows.
TEST(SplitMix64, StepsFromZeroGiveThePublishedSequence) {
  std::uint64_t state = 0;
  const std::uint64_t want[] = {0xE220A8397B1DCDAFull, 0x6E789E6AA1B965F4ull, 0x06C45D188009454Full};
  for (std::uint64_t w : want) {
    state += kSplitMixGolden;
    EXPECT_EQ(splitmix_mix(state), w);
  }
  EXPECT_EQ(splitmix_mix(0), 0u);
}

TEST(SplitMix64, SeedChainAndDrawsMatchHandWorkedValues) {
  const std::uint32_t id = (1u * kNoteIdMultiplier) | 1u;
  const std::uint64_t salt = voice_salt(2, 1, 3, 5);
  EXPECT_EQ(salt, 0x2010000001Dull);
  std::uint64_t phase = seed_chain(id, kPhaseStream, salt);
  EXPECT_EQ(phase, 0xBCCA14F72E30C345ull);
  EXPECT_EQ(seed_chain(id, kModalStream, (std::uint64_t{1} << 32) | 3u), 0xCFB1AF5C56AA6047ull);

  const std::uint64_t seeded = phase;
  const std::uint32_t want_bits[] = {1762979, 2486388, 837240};
  for (std::uint64_t n = 1; n <= 3; ++n) {
    const double want = want_bits[n - 1] / 16777216.0;
    EXPECT_EQ(nth_uniform(seeded, n), want) << n;
    EXPECT_EQ(draw_uniform(phase), want) << n;
  }
  EXPECT_EQ(phase, seeded + 3 * kSplitMixGolden);
  std::uint64_t again = seeded;
  EXPECT_EQ(draw_bipolar(again), 2.0 * (1762979 / 16777216.0) - 1.0);
}

TEST(SplitMix64, DrawsAre24BitValuesInRange) {
  // All-ones and zero tops of the output: the ends of both ranges.
  EXPECT_EQ(unit_from_bits(~std::uint64_t{0}), 16777215.0 / 16777216.0);
  EXPECT_EQ(unit_from_bits(0xFFFFFFFFFFull), 0.0);
  std::uint64_t state = 12345;
  for (int i = 0; i < 10000; ++i) {
    const double b = draw_bipolar(state);
    ASSERT_GE(b, -1.0);
    ASSERT_LT(b, 1.0);
    // A 24-bit value keeps exactly in f32: callers may hold either width.
    ASSERT_EQ(static_cast<double>(static_cast<float>(b)), b);
  }
}

TEST(SplitMix64, VoiceSaltFieldsDoNotOverlap) {
  EXPECT_EQ(voice_salt(0xFF, 0, 0, 0), std::uint64_t{0xFF} << 40);
  EXPECT_EQ(voice_salt(0, 0xFF, 0, 0), std::uint64_t{0xFF} << 32);
  EXPECT_EQ(voice_salt(0, 0, 0xFF, 0), 0x7F8u);
  EXPECT_EQ(voice_salt(0, 0, 0, 7), 7u);
  EXPECT_NE(voice_salt(0, 0, 1, 0), voice_salt(0, 0, 0, 7));
}

}  // namespace
}  // namespace pellam
