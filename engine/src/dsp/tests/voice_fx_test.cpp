/*
 * Checks the state a voice's effects start from: line lengths set by the sample rate, detune
 * factors set by the seed, and zeros in the samples, phases and positions. It builds records with
 * voice_fx_new and does not exercise the in-place reset.
 */
#include "engine/src/dsp/voice_fx.h"

#include <array>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(VoiceFx, LineLengthsFollowTheRate) {
  struct Case {
    double sample_rate;
    std::size_t mod;
    std::size_t delay;
    std::array<std::size_t, 3> combs;
    double line_rate;
  };
  // At 44,100 the modulation line is 0.03 x 44100 + 8 = 1331 samples. At 48,000 the first comb is
  // 1116 x 48000 / 44100 = 1214.7, truncated to 1214, plus 1.
  const Case cases[] = {
      {44100.0, 1331, 13230, {1117, 1357, 1558}, 44100.0},
      {48000.0, 1448, 14400, {1215, 1476, 1695}, 48000.0},
      {96000.0, 2888, 28800, {2430, 2952, 3390}, 96000.0},
      {4000.0, 248, 2400, {203, 246, 283}, 8000.0},  // 8 kHz at least
      {0.0, 248, 2400, {203, 246, 283}, 8000.0},
      {std::numeric_limits<double>::quiet_NaN(), 248, 2400, {203, 246, 283}, 8000.0},
  };
  for (const Case& c : cases) {
    const VoiceFx fx = voice_fx_new(c.sample_rate, 7);
    EXPECT_EQ(fx.mod_line.size(), c.mod) << c.sample_rate;
    EXPECT_EQ(fx.delay_line.size(), c.delay) << c.sample_rate;
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_EQ(fx.comb_lines[k].size(), c.combs[k]) << c.sample_rate;
    EXPECT_EQ(fx.line_rate, c.line_rate);
  }
}

TEST(VoiceFx, SlopComesFromTheSeedAlone) {
  struct Case {
    std::uint32_t seed;
    std::array<double, 2> slop;
  };
  // Seed 0 leaves the hash at 40503 for the first factor: shifted right by 8 it is 158, and 158 /
  // 2^24 x 2 - 1 is about -0.99998.
  const Case cases[] = {
      {0, {-0.999981164932251, -0.999962329864502}},
      {1, {0.23608672618865967, 0.23610568046569824}},
      {0x5eed ^ 60u, {0.07794058322906494, 0.07795941829681396}},  // a note's seed
      {0xffffffff, {-0.23604917526245117, -0.23603034019470215}},  // the product wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(voice_fx_new(44100.0, c.seed).slop, c.slop) << c.seed;
    // A second rate with the same seed shows that the rate plays no part in the detune.
    EXPECT_EQ(voice_fx_new(8000.0, c.seed).slop, c.slop) << c.seed;
  }
}

TEST(VoiceFx, EverythingElseStartsAtZero) {
  const VoiceFx fx = voice_fx_new(48000.0, 12345);
  for (const float s : fx.mod_line) ASSERT_EQ(s, 0.0f);
  for (const float s : fx.delay_line) ASSERT_EQ(s, 0.0f);
  for (const auto& line : fx.comb_lines) {
    for (const float s : line) ASSERT_EQ(s, 0.0f);
  }
  EXPECT_EQ(fx.osc_phase, (std::array<double, 2>{}));
  EXPECT_EQ(fx.unison_phase, (std::array<double, 2>{}));
  EXPECT_EQ(fx.hp_svf, (std::array<double, 2>{}));
  EXPECT_EQ(fx.lp_svf, (std::array<double, 2>{}));
  EXPECT_EQ(fx.comb_pos, (std::array<std::uint64_t, 3>{}));
  EXPECT_EQ(fx.sub_phase + fx.lfo_phase + fx.lfo_held + fx.fx_phase, 0.0);
  EXPECT_EQ(fx.mod_write + fx.delay_pos, 0u);
}

}  // namespace
}  // namespace engine
