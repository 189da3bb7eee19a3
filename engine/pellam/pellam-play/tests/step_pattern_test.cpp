#include "engine/pellam/pellam-play/step_pattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pellam {
namespace {

constexpr float kPatternNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPatternInf = std::numeric_limits<float>::infinity();

TEST(StepPattern, DefaultPlaysEveryStepPlainlyAndSurvivesClamping) {
  const StepPattern p;
  for (std::size_t lane = 0; lane < kStepLaneCount; ++lane) {
    EXPECT_EQ(p.lengths[lane], 16);
    EXPECT_EQ(p.dice[lane], 0.5f);
    EXPECT_EQ(p.locks[lane], 0u);
  }
  for (std::size_t i = 0; i < kPatternSteps; ++i) {
    EXPECT_EQ(p.gate[i], kGatePlay);
    EXPECT_EQ(p.chance[i], 1.0f);
    EXPECT_EQ(p.pitch[i], 0.0f);
    EXPECT_EQ(p.octave[i], 0);
    EXPECT_EQ(p.vel[i], 0);
    EXPECT_EQ(p.dur[i], 0.5f);
    EXPECT_EQ(p.ratchet[i], 1);
    EXPECT_EQ(p.mod[i], 0.0f);
    EXPECT_EQ(p.slide[i], 0);
  }
  StepPattern clamped = p;
  clamped.clamp();
  EXPECT_EQ(clamped, p);
}

TEST(StepPattern, ClampLeavesAnInRangePatternBitForBit) {
  StepPattern p;
  p.lengths = {1, 32, 7, 3, 16, 5, 2, 31};
  p.dice = {0.0f, 1.0f, 0.25f, 0.5f, 0.75f, 0.1f, 0.9f, 0.3f};
  for (std::size_t i = 0; i < kPatternSteps; ++i) {
    p.gate[i] = static_cast<std::uint8_t>(i % 4);
    p.chance[i] = static_cast<float>(i) / 31.0f;
    p.pitch[i] = -12.0f + 0.75f * static_cast<float>(i);
    p.octave[i] = static_cast<std::int8_t>(static_cast<int>(i % 5) - 2);
    p.vel[i] = static_cast<std::uint8_t>(i * 4);
    p.dur[i] = 0.05f + 0.125f * static_cast<float>(i);
    p.ratchet[i] = static_cast<std::uint8_t>(1 + i % 4);
    p.mod[i] = -1.0f + static_cast<float>(i) / 15.5f;
    p.slide[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 1 : 0);
  }
  p.locks = {0xFFFFFFFFu, 1, 2, 3, 4, 5, 6, 7};
  StepPattern clamped = p;
  clamped.clamp();
  EXPECT_EQ(clamped, p);
}

TEST(StepPattern, ClampBringsEveryFieldIntoRange) {
  StepPattern p;
  p.lengths = {0, 40, 255, 32, 1, 0, 33, 16};
  p.dice = {kPatternNaN, 2.0f, -1.0f, 0.4f, kPatternInf, -kPatternInf, 0.0f, 1.0f};
  p.locks[3] = 0xDEADBEEFu;
  p.slide[5] = 7;  // flags are the document's to keep
  struct FloatCase {
    float chance, pitch, dur, mod;
    float want_chance, want_pitch, want_dur, want_mod;
  };
  const FloatCase floats[] = {
      {kPatternNaN, kPatternNaN, kPatternNaN, kPatternNaN, 1.0f, 0.0f, 0.5f, 0.0f},
      {2.0f, 13.0f, 5.0f, 1.5f, 1.0f, 12.0f, 4.0f, 1.0f},
      {-0.5f, -13.0f, 0.0f, -1.5f, 0.0f, -12.0f, 0.05f, -1.0f},
      {kPatternInf, kPatternInf, kPatternInf, kPatternInf, 1.0f, 12.0f, 4.0f, 1.0f},
      {-kPatternInf, -kPatternInf, -kPatternInf, -kPatternInf, 0.0f, -12.0f, 0.05f, -1.0f},
      {0.3f, 0.25f, 0.06f, -0.2f, 0.3f, 0.25f, 0.06f, -0.2f},
  };
  struct ByteCase {
    std::uint8_t gate;
    std::int8_t octave;
    std::uint8_t vel, ratchet;
    std::uint8_t want_gate;
    std::int8_t want_octave;
    std::uint8_t want_vel, want_ratchet;
  };
  const ByteCase bytes[] = {
      {4, 3, 200, 0, 3, 2, 127, 1},
      {255, -128, 128, 255, 3, -2, 127, 4},
      {0, -3, 0, 5, 0, -2, 0, 4},  // vel 0 means the key's velocity and stays
      {3, 127, 127, 4, 3, 2, 127, 4},
  };
  constexpr std::size_t kFloatCases = std::size(floats);
  for (std::size_t i = 0; i < std::size(floats); ++i) {
    p.chance[i] = floats[i].chance;
    p.pitch[i] = floats[i].pitch;
    p.dur[i] = floats[i].dur;
    p.mod[i] = floats[i].mod;
  }
  for (std::size_t i = 0; i < std::size(bytes); ++i) {
    const std::size_t s = kFloatCases + i;
    p.gate[s] = bytes[i].gate;
    p.octave[s] = bytes[i].octave;
    p.vel[s] = bytes[i].vel;
    p.ratchet[s] = bytes[i].ratchet;
  }

  p.clamp();

  const std::array<std::uint8_t, kStepLaneCount> want_lengths = {1, 32, 32, 32, 1, 1, 32, 16};
  const std::array<float, kStepLaneCount> want_dice = {0.5f, 1.0f, 0.0f, 0.4f, 1.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(p.lengths, want_lengths);
  EXPECT_EQ(p.dice, want_dice);
  EXPECT_EQ(p.locks[3], 0xDEADBEEFu);
  EXPECT_EQ(p.slide[5], 7);
  for (std::size_t i = 0; i < std::size(floats); ++i) {
    EXPECT_EQ(p.chance[i], floats[i].want_chance) << "case " << i;
    EXPECT_EQ(p.pitch[i], floats[i].want_pitch) << "case " << i;
    EXPECT_EQ(p.dur[i], floats[i].want_dur) << "case " << i;
    EXPECT_EQ(p.mod[i], floats[i].want_mod) << "case " << i;
  }
  for (std::size_t i = 0; i < std::size(bytes); ++i) {
    const std::size_t s = kFloatCases + i;
    EXPECT_EQ(p.gate[s], bytes[i].want_gate) << "case " << i;
    EXPECT_EQ(p.octave[s], bytes[i].want_octave) << "case " << i;
    EXPECT_EQ(p.vel[s], bytes[i].want_vel) << "case " << i;
    EXPECT_EQ(p.ratchet[s], bytes[i].want_ratchet) << "case " << i;
  }
}

TEST(StepPattern, EachLaneLoopsOnItsOwnLength) {
  StepPattern p;
  p.lengths = {4, 2, 3, 32, 1, 0, 16, 5};
  struct Case {
    StepLane lane;
    std::int64_t n;
    std::size_t want;
  };
  const Case cases[] = {
      {StepLane::Gate, 0, 0},     {StepLane::Gate, 5, 1},      {StepLane::Chance, 7, 1},
      {StepLane::Pitch, 7, 1},    {StepLane::Pitch, -1, 2},    {StepLane::Pitch, -3, 0},
      {StepLane::Octave, 33, 1},  {StepLane::Vel, 12345, 0},   {StepLane::Dur, 99, 0},  // length 0 counts as 1
      {StepLane::Ratchet, -17, 15}, {StepLane::Mod, std::numeric_limits<std::int64_t>::min(), 2},
      {StepLane::Mod, std::numeric_limits<std::int64_t>::max(), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.index(c.lane, c.n), c.want) << "lane " << static_cast<int>(c.lane) << " step " << c.n;
  }
}

}  // namespace
}  // namespace pellam
