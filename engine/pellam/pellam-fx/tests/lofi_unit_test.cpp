/*
 * Drives the unit with short signals whose output can be worked out by hand: samples are held at a
 * reduced rate, rounded to a bit depth, given optional noise and mixed with the dry signal. Rows
 * become a bank through lofi_bank, and lofi_run sends one block through a unit and returns the
 * left side. Hold and noise generator carry over from block to block, so tests that need a known
 * start build a new unit or call reset.
 */
#include "engine/pellam/pellam-fx/lofi_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::lofi_test {
namespace {

using mod_test::Stereo;

constexpr float kLofiNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLofiInf = std::numeric_limits<float>::infinity();

// The defaults are the neutral setting: finest depth, a rate equal to the sample rate, no noise,
// all wet. Cases fill the struct by position, so the field order is part of each case.
struct LofiRows {
  float bits = 24.0f;
  float rate = 48000.0f;
  float noise = 0.0f;
  float mix = 1.0f;
};

mod_test::DefaultBank lofi_bank(const LofiRows& rows) {
  return mod_test::DefaultBank(
      {{"lofi1.bits", rows.bits}, {"lofi1.rate", rows.rate}, {"lofi1.noise", rows.noise}, {"lofi1.mix", rows.mix}});
}

// The expected hold frames and tails are all counted at this 48000 Hz sample rate.
LofiUnit lofi_unit() { return LofiUnit("lofi1", param_table_view(), 48000.0f); }

// The same signal on both channels, one block through the unit; the left
// output. Without noise both channels must agree.
std::vector<float> lofi_run(LofiUnit& unit, const BankView& bank, std::vector<float> input, bool noisy = false) {
  // Processing is in place, so the right side needs its own copy before the call.
  std::vector<float> right = input;
  unit.process(bank, FxContext{}, input, right);
  // With noise on, each channel gets its own draws, so the comparison is left out. NaN is matched
  // apart because it never equals itself.
  for (std::size_t i = 0; i < input.size() && !noisy; ++i) {
    EXPECT_TRUE(input[i] == right[i] || (std::isnan(input[i]) && std::isnan(right[i]))) << i;
  }
  return input;
}

// Steps of 1/64 are exact in 24 bits and stay below 1 for up to 64 frames, so neither the
// quantiser nor the clip alters the ramp and a change can come only from the hold.
std::vector<float> lofi_ramp(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i) / 64.0f;
  return x;
}

// The ramp held from the frames that take a sample.
std::vector<float> lofi_held_ramp(std::size_t n, const std::set<std::size_t>& takes) {
  std::vector<float> y(n);
  float held = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    if (takes.contains(i)) held = static_cast<float>(i) / 64.0f;
    y[i] = held;
  }
  return y;
}

TEST(LofiUnit, SamplesHoldsQuantisesAndMixes) {
  struct Case {
    const char* what;
    LofiRows rows;
    std::vector<float> input;
    std::vector<float> expected;
  };
  // With b bits a step is 1 / 2^(b-1) and a sample becomes floor(x / step + 0.5) * step. At 3 bits
  // the step is 0.25: -0.37 gives floor(-1.48 + 0.5) = -1, so -0.25. Halves go up, which is why 1
  // bit turns 0.5 into 1 but -0.5 into 0. In the 8000 Hz case six frames make one period and frame
  // 0 counts as the first of them, so the second take falls on frame 5. At mix 0.5 an input of 1.5
  // gives 0.5 * 1.5 + 0.5 * 1 = 1.25.
  const std::vector<Case> cases = {
      {"a rate at the sample rate leaves only the quantiser",
       {3.0f, 48000.0f, 0.0f, 1.0f},
       {0.1f, 0.2f, 0.3f, -0.37f, 0.9f, 1.5f, -2.0f},
       {0.0f, 0.25f, 0.25f, -0.25f, 1.0f, 1.0f, -1.0f}},
      {"a rate above it is held to it", {3.0f, 90000.0f, 0.0f, 1.0f}, {0.3f, -0.37f}, {0.25f, -0.25f}},
      {"a NaN rate takes every frame", {24.0f, kLofiNaN, 0.0f, 1.0f}, lofi_ramp(12), lofi_ramp(12)},
      {"1 bit measures -1, 0 and +1",
       {1.0f, 48000.0f, 0.0f, 1.0f},
       {0.4f, 0.5f, 0.6f, -0.4f, -0.5f, -0.6f, 3.0f, -3.0f},
       {0.0f, 1.0f, 1.0f, 0.0f, 0.0f, -1.0f, 1.0f, -1.0f}},
      {"bits round half away: 2.5 is 3", {2.5f, 48000.0f, 0.0f, 1.0f}, {0.3f}, {0.25f}},
      {"bits round: 2.4 is 2", {2.4f, 48000.0f, 0.0f, 1.0f}, {0.3f}, {0.5f}},
      {"bits beyond 24 are 24", {40.0f, 48000.0f, 0.0f, 1.0f}, {0.3f}, {std::floor(0.3f * 8388608.0f + 0.5f) / 8388608.0f}},
      {"NaN bits measure with one step", {kLofiNaN, 48000.0f, 0.0f, 1.0f}, {0.6f, 0.4f}, {1.0f, 0.0f}},
      {"8000 Hz takes frames 0, 5, 11, 17, then every 6",
       {24.0f, 8000.0f, 0.0f, 1.0f},
       lofi_ramp(36),
       lofi_held_ramp(36, {0, 5, 11, 17, 23, 29, 35})},
      {"the wet part alone is clipped", {24.0f, 48000.0f, 0.0f, 0.5f}, {1.5f, -3.0f, 0.25f}, {1.25f, -2.0f, 0.25f}},
      {"non-finite input counts as 0",
       {24.0f, 48000.0f, 0.0f, 1.0f},
       {kLofiNaN, -kLofiInf, 0.5f},
       {0.0f, 0.0f, 0.5f}},
      {"mix 0 gives the cleaned dry", {1.0f, 200.0f, 1.0f, 0.0f}, {kLofiInf, 0.3f, -0.7f}, {0.0f, 0.3f, -0.7f}},
  };
  for (const Case& c : cases) {
    // A new unit for each case, so that no held sample from the last one leaks in.
    LofiUnit unit = lofi_unit();
    const mod_test::DefaultBank bank = lofi_bank(c.rows);
    EXPECT_EQ(lofi_run(unit, bank.view(), c.input), c.expected) << c.what;
  }
}

// xorshift64* seeded from the name's length, two draws a frame, left first:
// with noise 1 and silence the wet sample is the draw rounded to a step.
TEST(LofiUnit, NoiseSpansOneStepAndDrawsOnlyWhenOn) {
  // The 5 is the length of "lofi1"; another unit name of a different length would need another
  // seed here.
  std::uint64_t state = 5u * 0x10000001B3ull ^ 0x9E3779B97F4A7C15ull;
  const auto draw = [&state] {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The top 24 bits fit a float exactly and are spread over -1 up to but not including 1.
    return static_cast<float>((state * 0x2545F4914F6CDD1Dull) >> 40) / 16777216.0f * 2.0f - 1.0f;
  };
  LofiUnit unit = lofi_unit();
  // 4 bits make the step 1/8, hence the division by 8 below.
  const mod_test::DefaultBank bank = lofi_bank({4.0f, 48000.0f, 1.0f, 1.0f});
  std::vector<float> left(2000, 0.0f);
  std::vector<float> right(2000, 0.0f);
  unit.process(bank.view(), FxContext{}, left, right);
  std::set<float> values;
  for (std::size_t i = 0; i < left.size(); ++i) {
    // The draw is in units of one step. Below -0.5 it rounds to -1, from 0.5 up to +1, and to 0
    // between, so just three output values can occur. The left draw must come before the right one
    // or the two sequences part at the first frame.
    const float expected_left = std::floor(draw() + 0.5f) / 8.0f;
    const float expected_right = std::floor(draw() + 0.5f) / 8.0f;
    ASSERT_EQ(left[i], expected_left) << i;
    ASSERT_EQ(right[i], expected_right) << i;
    values.insert(left[i]);
  }
  EXPECT_EQ(values, (std::set<float>{-0.125f, 0.0f, 0.125f}));

  // With noise 0 the generator stands still: however long it was off, the
  // noise that follows is the same.
  std::vector<std::vector<float>> after;
  // If frames without noise used up draws, 10 and 300 quiet frames would leave the generators at
  // different points and the two runs would differ.
  for (const std::size_t quiet : {std::size_t{10}, std::size_t{300}}) {
    LofiUnit u = lofi_unit();
    const mod_test::DefaultBank off = lofi_bank({24.0f, 48000.0f, 0.0f, 1.0f});
    const mod_test::DefaultBank on = lofi_bank({24.0f, 48000.0f, 1.0f, 1.0f});
    EXPECT_EQ(lofi_run(u, off.view(), std::vector<float>(quiet, 0.0f)), std::vector<float>(quiet, 0.0f));
    after.push_back(lofi_run(u, on.view(), std::vector<float>(600, 0.0f), true));
  }
  EXPECT_EQ(after[0], after[1]);
  // Two silent runs would also be equal, so the noise must be shown to be there.
  EXPECT_GT(mod_test::peak(after[0]), 0.0);
}

TEST(LofiUnit, TailAndIdleFollowTheLongestHold) {
  struct Case {
    float rate;
    float mix;
    std::uint32_t tail;
  };
  // The tail is the longest hold in frames plus 2: 48000 / 200 = 240 gives 242. At the full rate,
  // or with a NaN rate, nothing is held and the 2 stand alone. A mix of 0 or NaN leaves no wet
  // signal and so no tail.
  const Case cases[] = {
      {8000.0f, 1.0f, 8},     // ceil(1 / (1/6)) + 2
      {12000.0f, 1.0f, 6},
      {200.0f, 1.0f, 242},
      {50.0f, 1.0f, 242},     // held to 200 Hz
      {48000.0f, 1.0f, 2},
      {kLofiNaN, 1.0f, 2},
      {12000.0f, 0.0f, 0},
      {12000.0f, kLofiNaN, 0},
  };
  // One unit serves all cases because tail_len is const and its answer follows the bank.
  const LofiUnit unit = lofi_unit();
  for (const Case& c : cases) {
    const mod_test::DefaultBank bank = lofi_bank({12.0f, c.rate, 0.0f, c.mix});
    EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), c.tail) << c.rate << " " << c.mix;
  }
  LofiUnit idle = lofi_unit();
  // The bank is a temporary that lives to the end of this statement, so its view is valid for the
  // call and no longer.
  mod_test::expect_tail_and_idle(idle, lofi_bank({12.0f, 8000.0f, 0.0f, 1.0f}).view(), 48000.0f, 8, 8);
}

TEST(LofiUnit, ResetStartsAFreshHoldAndNoise) {
  LofiUnit used = lofi_unit();
  LofiUnit fresh = lofi_unit();
  // A reduced rate and noise together put both the hold and the generator into use, so a reset
  // that missed either would show.
  const mod_test::DefaultBank bank = lofi_bank({6.0f, 8000.0f, 0.5f, 0.7f});
  mod_test::expect_reset_like_fresh(used, fresh, bank.view());

  // The first frame after a reset takes a new sample even mid-hold.
  LofiUnit unit = lofi_unit();
  // At 200 Hz one sample lasts about 240 frames, so the second input, 0.25, is not heard. Without
  // the reset the 0.5 would still be held in the second run.
  const mod_test::DefaultBank slow = lofi_bank({24.0f, 200.0f, 0.0f, 1.0f});
  EXPECT_EQ(lofi_run(unit, slow.view(), {0.5f, 0.25f}), (std::vector<float>{0.5f, 0.5f}));
  unit.reset();
  EXPECT_EQ(lofi_run(unit, slow.view(), {0.125f, 0.25f}), (std::vector<float>{0.125f, 0.125f}));
}

TEST(LofiUnit, AudioThreadOperationsAllocateNothing) {
  LofiUnit unit = lofi_unit();
  // The banks differ in all four rows, and noise is on only in the first.
  const mod_test::DefaultBank first = lofi_bank({8.0f, 8000.0f, 0.3f, 1.0f});
  const mod_test::DefaultBank second = lofi_bank({3.0f, 30000.0f, 0.0f, 0.4f});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, first.view(), second.view()), 0u);
}

TEST(LofiUnit, KindCostAndFactory) {
  const FxUnitPtr unit = make_fx_unit(14, param_table_view(), 48000.0f, 0, nullptr);
  // Stops here on the wrong type or a null unit, before the calls below use the pointer.
  ASSERT_NE(dynamic_cast<const LofiUnit*>(unit.get()), nullptr);
  const mod_test::DefaultBank bank;
  EXPECT_EQ(unit->kind(), 8);
  EXPECT_EQ(unit->cost(bank.view()), 10.0f);
  EXPECT_FALSE(unit->settings_document(bank.view()).has_value());
  EXPECT_TRUE(unit->is_idle());
}

}  // namespace
}  // namespace pellam::lofi_test
