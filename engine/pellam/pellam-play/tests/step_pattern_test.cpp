/*
 * Checks a step pattern made of parallel lanes of 32 slots, where each lane has its own loop
 * length, dice amount and lock mask. Clamping must repair values out of range and leave the rest
 * alone, and a step number is mapped into each lane separately. The dice function takes a lane, an
 * amount, a seed and a lock mask and returns 32 values, with NaN in the slots to be left as they
 * are. Its results depend only on those arguments, so the tests can compare exact bits as well as
 * ranges and shares.
 */
#include "engine/pellam/pellam-play/step_pattern.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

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
  // Clamping the default must be a no-op, or a fresh pattern would change the first time it is
  // clamped.
  StepPattern clamped = p;
  clamped.clamp();
  EXPECT_EQ(clamped, p);
}

TEST(StepPattern, ClampLeavesAnInRangePatternBitForBit) {
  StepPattern p;
  p.lengths = {1, 32, 7, 3, 16, 5, 2, 31};
  p.dice = {0.0f, 1.0f, 0.25f, 0.5f, 0.75f, 0.1f, 0.9f, 0.3f};
  // The formulas stay within each range over all 32 steps: pitch runs from -12 to 11.25, velocity
  // from 0 to 124, duration from 0.05 to about 3.9, and mod from -1 to 1.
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
  // NaN has no nearest end, so it becomes the default 0.5, while the infinities go to 1 and 0 like
  // other values too large or too small.
  p.dice = {kPatternNaN, 2.0f, -1.0f, 0.4f, kPatternInf, -kPatternInf, 0.0f, 1.0f};
  p.locks[3] = 0xDEADBEEFu;
  p.slide[5] = 7;  // flags are the document's to keep
  struct FloatCase {
    float chance, pitch, dur, mod;
    float want_chance, want_pitch, want_dur, want_mod;
  };
  // One row per kind of input: NaN, too high, too low, both infinities, and a row already in range
  // that must come out unchanged. NaN gives each lane's default, so chance becomes 1 and duration
  // 0.5.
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
  // The float cases fill steps 0 to 5 and the byte cases steps 6 to 9 of their own lanes, so one
  // clamp call covers both tables.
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

  // Length 0 rises to 1, so no lane is left without a step to play; 33, 40 and 255 fall to 32.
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
  // Negative steps wrap upwards instead of mirroring: in the pitch lane of length 3, step -1 is
  // slot 2 and -3 is slot 0. The mod lane of length 5 lands on slot 2 at both ends of the 64-bit
  // range, so the remainder must be taken without overflow.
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

TEST(StepPattern, LanesAreFoundByTheirExactDocumentKey) {
  struct Case {
    std::string_view name;
    std::optional<StepLane> want;
  };
  // Lookup is by the whole name, with case, length and trailing characters all counting. The key
  // with a zero byte is built with an explicit length, since a plain literal would end at that
  // byte and match.
  const Case cases[] = {
      {"gate", StepLane::Gate},
      {"chance", StepLane::Chance},
      {"pitch", StepLane::Pitch},
      {"octave", StepLane::Octave},
      {"vel", StepLane::Vel},
      {"dur", StepLane::Dur},
      {"ratchet", StepLane::Ratchet},
      {"mod", StepLane::Mod},
      {"Gate", std::nullopt},
      {"len", std::nullopt},
      {"lock", std::nullopt},
      {"dice", std::nullopt},
      {"velocity", std::nullopt},
      {"", std::nullopt},
      {"gat", std::nullopt},
      {"gate ", std::nullopt},
      {std::string_view("gate\0", 5), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(step_lane_from_name(c.name), c.want) << "'" << c.name << "'";
}

// Compares bits because NaN is unequal even to itself. This also fixes which NaN marks a step to
// leave alone: the positive quiet one with no payload.
bool step_pattern_test_all_nan(const std::array<float, kPatternSteps>& values) {
  for (const float v : values) {
    if (std::bit_cast<std::uint32_t>(v) != 0x7FC00000u) return false;
  }
  return true;
}

TEST(StepPattern, DiceWithoutSpreadGivesEachLanesNeutralValueAndKeepsLockedSteps) {
  // In lane order from gate to mod. Velocity's neutral value is 64, not the 0 that a default
  // pattern holds.
  const float neutral[kStepLaneCount] = {1.0f, 1.0f, 0.0f, 0.0f, 64.0f, 0.5f, 1.0f, 0.0f};
  // Locks steps 0, 2 and 31, so both ends of the mask are tried.
  const std::uint32_t locks = 0x80000005u;
  // A negative or NaN amount must act as 0, which also makes the seed irrelevant.
  for (const float amount : {0.0f, -3.0f, kPatternNaN}) {
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{0xDEADBEEFCAFEF00Dull}}) {
      for (std::uint8_t lane = 0; lane < kStepLaneCount; ++lane) {
        const auto values = dice_step_lane(lane, amount, seed, locks);
        for (std::size_t i = 0; i < kPatternSteps; ++i) {
          if ((locks >> i) & 1u) {
            EXPECT_TRUE(std::isnan(values[i])) << "lane " << int{lane} << " step " << i;
          } else {
            EXPECT_EQ(values[i], neutral[lane]) << "lane " << int{lane} << " amount " << amount << " step " << i;
          }
        }
      }
    }
  }
}

TEST(StepPattern, DiceLeavesEveryStepOfAnUnknownOrFullyLockedLane) {
  struct Case {
    std::uint8_t lane;
    std::uint32_t locks;
  };
  // Lanes 8 and 255 lie past the last lane and yield NaN even with nothing locked; the other rows
  // are real lanes with all 32 steps locked.
  const Case cases[] = {{8, 0}, {255, 0}, {0, 0xFFFFFFFFu}, {5, 0xFFFFFFFFu}, {7, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    EXPECT_TRUE(step_pattern_test_all_nan(dice_step_lane(c.lane, 1.0f, 12345, c.locks))) << "lane " << int{c.lane};
  }
}

// The chance lane at full spread is exactly 1 - f and the mod lane exactly
// 2g - 1, so these pin the hash bit for bit: the values were worked out
// from the stated algorithm separately, in units of 2^-24. Seeds with a
// high half prove that only the low half goes into the lane key.
TEST(StepPattern, DiceFollowsTheSeedBitForBit) {
  struct Case {
    std::uint64_t seed;
    std::array<std::int32_t, 4> chance;
    std::array<std::int32_t, 4> mod;
  };
  const Case cases[] = {
      {0, {2667104, 8224876, 12474048, 11794686}, {-8608026, -15483350, 2731928, 3278606}},
      {0x0000000100000000ull, {2417240, 552760, 9618068, 4691263}, {2965038, -10326572, -8395684, -10717778}},
      {0xFFFFFFFF00000007ull, {206407, 3121946, 1766435, 13659430}, {-9892542, -3429880, 16198770, -11501426}},
      {0x123456789ABCDEF0ull, {6661405, 10834386, 4927728, 12245854}, {-7728988, 16770966, 7357778, -16354310}},
  };
  for (const Case& c : cases) {
    const auto chance = dice_step_lane(static_cast<std::uint8_t>(StepLane::Chance), 1.0f, c.seed, 0);
    const auto mod = dice_step_lane(static_cast<std::uint8_t>(StepLane::Mod), 1.0f, c.seed, 0);
    for (std::size_t i = 0; i < 4; ++i) {
      // Scaling by a power of two is exact, and a float holds every whole number up to 2^24, so
      // equality is right here. The first value, 2667104, stands for a chance of about 0.159.
      EXPECT_EQ(chance[i] * 0x1p24f, static_cast<float>(c.chance[i])) << std::hex << c.seed << " step " << i;
      EXPECT_EQ(mod[i] * 0x1p24f, static_cast<float>(c.mod[i])) << std::hex << c.seed << " step " << i;
    }
    // Same arguments, same bits.
    using Bits = std::array<std::uint32_t, kPatternSteps>;
    const auto again = dice_step_lane(static_cast<std::uint8_t>(StepLane::Mod), 1.0f, c.seed, 0);
    // Bit comparison is stricter than comparing floats, which would take 0 and -0 as equal.
    EXPECT_EQ(std::bit_cast<Bits>(mod), std::bit_cast<Bits>(again));
  }

  // Only the high half differs, yet the values move.
  const auto low = dice_step_lane(static_cast<std::uint8_t>(StepLane::Pitch), 1.0f, 0x0000000000000042ull, 0);
  const auto high = dice_step_lane(static_cast<std::uint8_t>(StepLane::Pitch), 1.0f, 0x0000000700000042ull, 0);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < kPatternSteps; ++i) differing += low[i] != high[i] ? 1 : 0;
  // At least 17 of the 32 steps must differ. A few may match by chance, because pitch takes only
  // whole semitones.
  EXPECT_GT(differing, kPatternSteps / 2);
}

TEST(StepPattern, DiceAtFullSpreadStaysInRangeAndSharesTheGatesAsStated) {
  struct Range {
    float low, high;
    bool whole;
  };
  // The third field marks lanes whose values must be whole numbers: gate, pitch, octave, velocity
  // and ratchet. The limits match those that clamping enforces, except that diced velocity starts
  // at 1, since 0 stands for the key's own velocity.
  const Range ranges[kStepLaneCount] = {{0, 3, true},   {0, 1, false},   {-12, 12, true}, {-2, 2, true},
                                        {1, 127, true}, {0.05f, 4, false}, {1, 4, true},   {-1, 1, false}};
  std::array<int, 4> gates{};
  constexpr int kSeeds = 2000;
  for (int n = 0; n < kSeeds; ++n) {
    // The multiplier is odd, so the 2000 products are distinct and none is 0; overflow of the
    // unsigned product simply wraps.
    const std::uint64_t seed = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(n + 1);
    for (std::uint8_t lane = 0; lane < kStepLaneCount; ++lane) {
      const auto values = dice_step_lane(lane, 1.0f, seed, 0);
      for (const float v : values) {
        ASSERT_GE(v, ranges[lane].low) << "lane " << int{lane};
        ASSERT_LE(v, ranges[lane].high) << "lane " << int{lane};
        if (ranges[lane].whole) {
          ASSERT_EQ(v, std::floor(v)) << "lane " << int{lane};
        }
        // The range and whole-number checks above have already passed, so the value is a valid
        // index from 0 to 3.
        if (lane == 0) ++gates[static_cast<std::size_t>(v)];
      }
    }
  }
  const double total = kSeeds * static_cast<double>(kPatternSteps);
  const double shares[4] = {0.35, 0.35, 0.10, 0.20};  // rest, play, tie, accent
  // There are 2000 * 32 = 64000 gates, so a share of 0.35 means about 22400, give or take 1280.
  // That margin is roughly ten standard deviations, wide enough for chance but not for swapped or
  // shifted shares.
  for (std::size_t g = 0; g < 4; ++g) EXPECT_NEAR(gates[g] / total, shares[g], 0.02) << "gate " << g;
}

}  // namespace
}  // namespace pellam
