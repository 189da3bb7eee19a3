#include "engine/pellam/pellam-mod/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr std::uint64_t kRndSeed = 0x0123456789ABCDEFull;
constexpr std::uint64_t kRndStream = 0xFEDCBA9876543210ull;
// One control period of 16 samples at 48 kHz.
constexpr double kRndPeriod = 16.0 / 48000.0;

// The n-th draw (from 1) of a generator started at `seed`, worked out from
// the mixer alone.
double rnd_unit(std::uint64_t seed, std::uint64_t n) {
  return static_cast<double>(splitmix_mix(seed + n * kSplitMixGolden) >> 40) / 16777216.0;
}
float rnd_draw(std::uint64_t seed, std::uint64_t n) { return static_cast<float>(2.0 * rnd_unit(seed, n) - 1.0); }
float rnd_draw(std::uint64_t n) { return rnd_draw(kRndSeed, n); }

RandomInput rnd_input(std::uint8_t type, float rate, float chance = 0.5f, float smooth = 0.0f, std::uint8_t steps = 8) {
  RandomInput input;
  input.settings = {.rate = rate, .chance = chance, .smooth = smooth, .type = type, .steps = steps};
  input.stream_seed = kRndStream;
  return input;
}

RandomState rnd_seeded(std::uint64_t seed = kRndSeed) {
  RandomState state;
  state.rng = seed;
  return state;
}

// Rate 1 and steps of one second: every later call lands on a step's start.
TEST(RandomSource, FirstValuesComeFromTheSeededGenerator) {
  const float u1 = rnd_unit(kRndSeed, 1) < 0.5 ? 1.0f : 0.0f;
  const float u2 = rnd_unit(kRndSeed, 2) < 0.5 ? 1.0f : 0.0f;
  const float u3 = rnd_unit(kRndSeed, 3) < 0.5 ? 1.0f : 0.0f;
  const float voice = rnd_draw(kRndStream, 3);  // serial 6 of 4 values: the 3rd
  const struct {
    const char* name;
    RandomInput input;
    std::vector<float> want;
  } cases[] = {
      // At a step's start Smooth still sits on the value it leaves.
      {"smooth", rnd_input(kRandomSmooth, 1.0f), {rnd_draw(1), rnd_draw(1), rnd_draw(2), rnd_draw(3)}},
      {"sample and hold", rnd_input(kRandomSampleHold, 1.0f), {rnd_draw(1), rnd_draw(2), rnd_draw(3), rnd_draw(4)}},
      {"two-valued", rnd_input(kRandomTwoValued, 1.0f, 0.5f), {u1, u2, u3}},
      // 64 draws fill the loop; each step then draws its chance.
      {"turing, chance 0", rnd_input(kRandomTuring, 1.0f, 0.0f, 0.0f, 3),
       {rnd_draw(1), rnd_draw(2), rnd_draw(3), rnd_draw(1), rnd_draw(2)}},
      {"turing, chance 1", rnd_input(kRandomTuring, 1.0f, 1.0f, 0.0f, 3),
       {rnd_draw(1), rnd_draw(66), rnd_draw(68), rnd_draw(70), rnd_draw(72)}},
      {"voice step", [] { auto in = rnd_input(kRandomVoiceStep, 1.0f, 0.5f, 0.0f, 4); in.note_serial = 6; return in; }(),
       {voice, voice, voice}},
  };
  for (const auto& c : cases) {
    RandomState state = rnd_seeded();
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(state.advance(c.input, 1.0), c.want[i]) << c.name << " call " << i;
    }
  }

  // Drift: six draws give the layers their pairs; a quarter of the rate moves
  // the fast layer one step, which draws the seventh.
  RandomState drift = rnd_seeded();
  const RandomInput input = rnd_input(kRandomDrift, 1.0f);
  EXPECT_NEAR(drift.advance(input, 1.0), 0.55f * rnd_draw(1) + 0.3f * rnd_draw(3) + 0.15f * rnd_draw(5), 1e-6);
  drift.advance(input, 4.0);
  EXPECT_EQ(drift.drift[0].current, rnd_draw(2));
  EXPECT_EQ(drift.drift[0].next, rnd_draw(7));
  EXPECT_EQ(drift.drift[1].current, rnd_draw(3));
  EXPECT_EQ(drift.drift[2].next, rnd_draw(6));

  // Smooth eases by (3 - 2t) t^2 from the value it leaves to the new one.
  RandomState smooth = rnd_seeded();
  const RandomInput smooth_input = rnd_input(kRandomSmooth, 1.0f);
  smooth.advance(smooth_input, 0.0);
  smooth.advance(smooth_input, 2.0);
  const float d2 = rnd_draw(2);
  const float d3 = rnd_draw(3);
  EXPECT_NEAR(smooth.advance(smooth_input, 0.25), d2 + (d3 - d2) * 0.15625f, 1e-6);
  EXPECT_NEAR(smooth.advance(smooth_input, 0.25), d2 + (d3 - d2) * 0.5f, 1e-6);
  EXPECT_NEAR(smooth.advance(smooth_input, 0.25), d2 + (d3 - d2) * 0.84375f, 1e-6);
}

TEST(RandomSource, FirstCallTakesNoTime) {
  for (std::uint8_t type = kRandomSmooth; type <= kRandomDrift; ++type) {
    const RandomInput input = rnd_input(type, 100.0f, 0.5f, 0.3f);
    RandomState late = rnd_seeded();
    RandomState fresh = rnd_seeded();
    const float first = late.advance(input, 10.0);
    EXPECT_EQ(first, fresh.advance(input, 0.0)) << int(type);
    EXPECT_EQ(late.total, 0.0) << int(type);
    EXPECT_EQ(late.step, 0) << int(type);
    EXPECT_EQ(late.advance(input, 0.0), first) << int(type);
  }
}

TEST(RandomSource, TuringLoopRepeatsAndRedrawsByChance) {
  const struct {
    std::uint8_t steps;
    float chance;
    int period;        // steps after which the output repeats
    bool loop_changes;
  } cases[] = {
      {1, 0.0f, 1, false},
      {8, 0.0f, 8, false},
      {64, 0.0f, 64, false},
      {0, 0.0f, 1, false},     // no loop shorter than one value
      {200, 0.0f, 64, false},  // no loop longer than the 64 values
      {1, 1.0f, 0, true},      // one value, redrawn every step
  };
  for (const auto& c : cases) {
    const RandomInput input = rnd_input(kRandomTuring, 1.0f, c.chance, 0.0f, c.steps);
    RandomState state = rnd_seeded();
    std::vector<float> out{state.advance(input, 1.0)};
    const auto loop = state.turing;
    for (int i = 0; i < 300; ++i) out.push_back(state.advance(input, 1.0));
    if (c.period > 0) {
      for (std::size_t i = c.period; i < out.size(); ++i) {
        ASSERT_EQ(out[i], out[i - c.period]) << int(c.steps) << " at " << i;
      }
      if (c.period > 1) {
        EXPECT_NE(out[1], out[0]) << int(c.steps);
      }
    } else {
      for (std::size_t i = 1; i < out.size(); ++i) ASSERT_NE(out[i], out[i - 1]) << i;
    }
    EXPECT_EQ(state.turing[0] != loop[0], c.loop_changes) << int(c.steps);
    EXPECT_TRUE(std::equal(loop.begin() + 1, loop.end(), state.turing.begin() + 1)) << int(c.steps);
  }
}

TEST(RandomSource, TwoValuedChanceZeroAndOneNeverMove) {
  for (const float chance : {0.0f, 1.0f}) {
    for (const float smooth : {0.0f, 0.5f}) {
      const RandomInput input = rnd_input(kRandomTwoValued, 37.0f, chance, smooth);
      RandomState state = rnd_seeded();
      for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(state.advance(input, 0.013), chance) << "smooth " << smooth << " call " << i;
      }
    }
  }
}

// With smooth 0.5 the value glides in a straight line from the value held to
// the new one over the first half of a step and holds it for the second.
TEST(RandomSource, SampleAndHoldGlidesOverTheSmoothShare) {
  const RandomInput input = rnd_input(kRandomSampleHold, 1.0f, 0.5f, 0.5f);
  RandomState state = rnd_seeded();
  float held = state.advance(input, 0.0);
  EXPECT_EQ(state.advance(input, 1.0), held);  // a glide starts where the last value was held
  for (int step = 0; step < 6; ++step) {
    std::array<float, 8> out{};
    for (float& v : out) v = state.advance(input, 0.125);
    // Calls 0..6 sit at 0.125..0.875 of the step, call 7 at the next start.
    const float next = out[3];
    EXPECT_NE(next, held);
    for (int k = 0; k < 3; ++k) {
      const float t = 0.125f * static_cast<float>(k + 1);
      EXPECT_NEAR(out[k], held + (next - held) * t / 0.5f, 1e-6) << step << "/" << k;
    }
    for (int k = 3; k < 7; ++k) EXPECT_EQ(out[k], next) << step << "/" << k;
    EXPECT_EQ(out[7], next);  // the next glide starts from here
    held = next;
  }
}

// A 1 s block at 100 steps a second takes 16 steps and skips the rest
// without drawing; the next block goes on from the step it is in.
TEST(RandomSource, LongBlockCatchesUpSixteenStepsThenJumps) {
  const struct {
    const char* name;
    RandomInput input;
    std::uint64_t first_draws;  // draws of the first call
    float want;                 // after the long block
    float want_next;            // after one more step
  } cases[] = {
      {"sample and hold", rnd_input(kRandomSampleHold, 100.0f), 1, rnd_draw(17), rnd_draw(18)},
      {"smooth", rnd_input(kRandomSmooth, 100.0f), 1, rnd_draw(16), rnd_draw(17)},
      {"turing", rnd_input(kRandomTuring, 100.0f, 0.0f, 0.0f, 64), 64, rnd_draw(17), rnd_draw(18)},
  };
  for (const auto& c : cases) {
    RandomState state = rnd_seeded();
    state.advance(c.input, 0.0);
    EXPECT_EQ(state.advance(c.input, 1.0), c.want) << c.name;
    EXPECT_EQ(state.step, 100) << c.name;
    EXPECT_EQ(state.rng, kRndSeed + (c.first_draws + 16) * kSplitMixGolden) << c.name;
    EXPECT_EQ(state.advance(c.input, 0.01), c.want_next) << c.name;
    EXPECT_EQ(state.step, 101) << c.name;
  }

  // Drift's layers each catch up at most 16 steps: 25, 8.33 and 2.5 here.
  RandomState drift = rnd_seeded();
  const RandomInput input = rnd_input(kRandomDrift, 100.0f);
  drift.advance(input, 0.0);
  drift.advance(input, 1.0);
  EXPECT_EQ(drift.drift[0].index, 25);
  EXPECT_EQ(drift.drift[1].index, 8);
  EXPECT_EQ(drift.drift[2].index, 2);
  EXPECT_EQ(drift.rng, kRndSeed + (6 + 16 + 8 + 2) * kSplitMixGolden);
  EXPECT_EQ(drift.drift[0].next, rnd_draw(22));
  EXPECT_EQ(drift.drift[2].next, rnd_draw(32));
}

// Notes take the values of the stream in turn, cycling through `steps` of
// them; the source's own generator is left alone.
TEST(RandomSource, VoiceStepCyclesThroughTheStream) {
  const struct {
    std::uint32_t serial;
    std::uint8_t steps;
    std::uint64_t draw;
  } cases[] = {
      {0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 4}, {4, 4, 1}, {9, 4, 2},
      {5, 1, 1}, {5, 0, 1},
      {9, 8, 2}, {9, 20, 2},  // at most eight values
  };
  for (const auto& c : cases) {
    RandomInput input = rnd_input(kRandomVoiceStep, 50.0f, 0.5f, 0.0f, c.steps);
    input.note_serial = c.serial;
    RandomState state = rnd_seeded();
    const float want = rnd_draw(kRndStream, c.draw);
    EXPECT_EQ(state.advance(input, 0.0), want) << c.serial << "/" << int(c.steps);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(state.advance(input, 0.01), want);
    EXPECT_EQ(state.rng, kRndSeed);
  }
}

TEST(RandomSource, DriftStaysWithinRangeAndWanders) {
  for (std::uint64_t seed = 1; seed <= 48; ++seed) {
    for (const float rate : {0.5f, 20.0f, 100.0f}) {
      const RandomInput input = rnd_input(kRandomDrift, rate);
      RandomState state = rnd_seeded(seed * 0x9E3779B97F4A7C15ull);
      float low = 2.0f;
      float high = -2.0f;
      for (int i = 0; i < 3000; ++i) {
        const float v = state.advance(input, 0.01);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        low = std::min(low, v);
        high = std::max(high, v);
      }
      EXPECT_GT(high - low, 0.05f) << seed << " at " << rate;
    }
  }
}

// A NaN, infinite or negative time step, or a NaN rate, passes no time; a
// type past the last behaves as Smooth; a NaN smooth share holds.
TEST(RandomSource, BadInputsHoldAndStayInRange) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (std::uint8_t type = kRandomSmooth; type <= kRandomDrift; ++type) {
    for (const double dt : {kNaN, kInf, -kInf, -0.5}) {
      const RandomInput input = rnd_input(type, 3.0f, 0.5f, 0.5f);
      RandomState state = rnd_seeded();
      state.advance(input, 0.0);
      const float before = state.advance(input, 0.1);
      const RandomState kept = state;
      EXPECT_EQ(state.advance(input, dt), before) << int(type) << " dt " << dt;
      EXPECT_EQ(state.total, kept.total);
      EXPECT_EQ(state.rng, kept.rng);
    }
    RandomInput nan_rate = rnd_input(type, std::numeric_limits<float>::quiet_NaN());
    RandomState state = rnd_seeded();
    const float first = state.advance(nan_rate, 0.0);
    EXPECT_EQ(state.advance(nan_rate, 0.1), first) << int(type);
  }

  RandomState odd = rnd_seeded();
  RandomState smooth = rnd_seeded();
  const RandomInput odd_input = rnd_input(9, 3.0f);
  const RandomInput smooth_input = rnd_input(kRandomSmooth, 3.0f);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(odd.advance(odd_input, 0.07), smooth.advance(smooth_input, 0.07));

  const RandomInput nan_share = rnd_input(kRandomSampleHold, 3.0f, 0.5f, std::numeric_limits<float>::quiet_NaN());
  RandomState state = rnd_seeded();
  state.advance(nan_share, 0.0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(state.advance(nan_share, 0.07), state.to);
}

std::vector<RandomInput> rnd_hash_cases() {
  std::vector<RandomInput> cases;
  for (std::uint8_t type = kRandomSmooth; type <= kRandomDrift; ++type) {
    cases.push_back(rnd_input(type, 5.7f, 0.35f, 0.4f, 5));
    RandomInput fast = rnd_input(type, 100.0f, 0.8f, 0.0f, 3);
    fast.note_serial = 11;
    cases.push_back(fast);
  }
  return cases;
}

TEST(RandomSource, SameBitsInEveryBuild) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  std::uint64_t seed = kRndSeed;
  for (const RandomInput& input : rnd_hash_cases()) {
    RandomState state = rnd_seeded(seed++);
    std::vector<float> out(9000);  // 3 s of control periods
    for (float& v : out) v = state.advance(input, kRndPeriod);
    hash = test::bits_hash(out, hash);
  }
  EXPECT_EQ(hash, 0x386f6a4d6850e579ull) << std::hex << "0x" << hash;
}

TEST(RandomSource, StepsAllocateNothing) {
  std::vector<RandomState> states;
  const std::vector<RandomInput> inputs = rnd_hash_cases();
  for (std::size_t i = 0; i < inputs.size(); ++i) states.push_back(rnd_seeded(i));
  float sum = 0.0f;
  engine::test::CountedHeapCalls heap;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (int n = 0; n < 10000; ++n) sum += states[i].advance(inputs[i], kRndPeriod);
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace pellam
