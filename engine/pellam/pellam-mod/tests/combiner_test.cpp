/*
 * Pins down the arithmetic of the combiner step: ten operations on inputs a and b, steered by an
 * amount and a small state that lives between steps. The table fixes single results; the other
 * tests feed non-finite numbers, carry one state through changing settings, hash long runs and
 * count heap calls. The step updates the state it is given, so a test that compares two runs gives
 * each its own copy.
 */
#include "engine/pellam/pellam-mod/combiner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kCmbNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kCmbInf = std::numeric_limits<float>::infinity();
// One control period at 48 kHz.
constexpr float kCmbPeriod = 1.0f / 3000.0f;

const std::vector<CurvePoint> kCmbBendCurve = {{0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}};  // x^4
// The level reaches 2, beyond the output range, so results need limiting: 0.75 maps to 1.5 and
// must come out as 1.
const std::vector<CurvePoint> kCmbTallCurve = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 0.0f}};  // 2x
const std::vector<CurvePoint> kCmbIdentity = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};

struct CmbCase {
  const char* name;
  CombinerOp op;
  // The amount, which the operations read differently. Lag takes it as a time from 1 ms at 0 to 5
  // s at 1; Follower as a fall time of 10 ms, 100 ms and 1 s at 0, 0.5 and 1; Quantise as 1 to 31
  // steps; Threshold as the level to exceed.
  float c;
  float a;
  float b = 0.0f;
  // Says that a spans -1..1 instead of 0..1. Quantise, Threshold and Remap then work on (a + 1) /
  // 2: with the x^4 curve, 0 becomes 0.5, then 0.0625, and returns as -0.875.
  bool bipolar = false;
  float want = 0.0f;
  // The default of 0 demands an exact match.
  float tolerance = 0.0f;
  CombinerState before{};
  float dt = kCmbPeriod;
  const std::vector<CurvePoint>* curve = nullptr;
};

// The state is changed in place, so repeated calls on one state act as consecutive periods.
float cmb_run(CombinerState& state, CombinerOp op, float c, float a, float b, bool bipolar, float dt,
              const std::vector<CurvePoint>* curve = nullptr) {
  CombinerStepInput input;
  input.settings = {.amount = c, .op = static_cast<std::uint8_t>(op)};
  input.remap = curve;
  input.a = a;
  input.b = b;
  input.bipolar_a = bipolar;
  return combiner_step(state, input, dt);
}

// 1 - e^(-x), for the one-pole expectations.
float cmb_share(double x) { return static_cast<float>(1.0 - std::exp(-x)); }

TEST(Combiner, OperationsTable) {
  using Op = CombinerOp;
  // A primed state makes Lag and Follower move from the stored value; an unprimed one lets the
  // first input through at once.
  const CombinerState primed0{.value = 0.0f, .primed = true};
  const CombinerState primed1{.value = 1.0f, .primed = true};
  // Several operations blend from a to a full result by the amount. Multiply at one half goes
  // midway from 0.8 to 0.8 * 0.5, giving 0.6; Invert at one half goes midway from 0.25 to 0.75, or
  // to -0.25 when bipolar. Quantise at 31 steps turns 0.5 into 15.5, which rounds up to 16 / 31.
  // Lag at 5 s covers 1 - e^(-1/15000), about 6.6664e-5, in one period.
  const CmbCase cases[] = {
      {"add limited", Op::Add, 1.0f, 0.8f, 0.5f, false, 1.0f},
      {"add limited below", Op::Add, 1.0f, -0.8f, -0.5f, true, -1.0f},
      {"add scaled", Op::Add, 0.5f, 0.2f, 0.5f, false, 0.45f, 1e-7f},
      {"multiply full", Op::Multiply, 1.0f, 0.8f, 0.5f, false, 0.4f, 1e-7f},
      {"multiply none", Op::Multiply, 0.0f, 0.8f, 0.5f, false, 0.8f},
      {"multiply half", Op::Multiply, 0.5f, 0.8f, 0.5f, false, 0.6f, 1e-7f},
      {"invert unipolar", Op::Invert, 1.0f, 0.25f, 0.0f, false, 0.75f},
      {"invert bipolar", Op::Invert, 1.0f, 0.25f, 0.0f, true, -0.25f},
      {"invert unipolar midpoint", Op::Invert, 0.5f, 0.25f, 0.0f, false, 0.5f},
      {"invert bipolar midpoint", Op::Invert, 0.5f, 0.25f, 0.0f, true, 0.0f},
      {"rectify", Op::Rectify, 1.0f, -0.5f, 0.0f, true, 0.5f},
      {"rectify half", Op::Rectify, 0.5f, -0.5f, 0.0f, true, 0.0f},
      {"rectify positive", Op::Rectify, 1.0f, 0.3f, 0.0f, true, 0.3f},
      {"quantise one step down", Op::Quantise, 0.0f, 0.4f, 0.0f, false, 0.0f},
      {"quantise one step up", Op::Quantise, 0.0f, 0.6f, 0.0f, false, 1.0f},
      {"quantise half away", Op::Quantise, 0.0f, 0.5f, 0.0f, false, 1.0f},
      {"quantise bipolar down", Op::Quantise, 0.0f, -0.2f, 0.0f, true, -1.0f},
      {"quantise bipolar up", Op::Quantise, 0.0f, 0.2f, 0.0f, true, 1.0f},
      {"quantise 31 steps", Op::Quantise, 1.0f, 0.5f, 0.0f, false, 16.0f / 31.0f, 1e-7f},
      {"quantise 31 low", Op::Quantise, 1.0f, 0.1f, 0.0f, false, 3.0f / 31.0f, 1e-7f},
      {"quantise 31 bipolar", Op::Quantise, 1.0f, 0.0f, 0.0f, true, 1.0f / 31.0f, 1e-6f},
      {"lag first passes", Op::Lag, 1.0f, 0.7f, 0.0f, false, 0.7f},
      {"lag 1 ms, a period", Op::Lag, 0.0f, 1.0f, 0.0f, false, cmb_share(1.0 / 3.0), 1e-6f, primed0},
      {"lag 1 ms, a millisecond", Op::Lag, 0.0f, 1.0f, 0.0f, false, cmb_share(1.0), 1e-6f, primed0, 0.001f},
      {"lag 5 s, a period", Op::Lag, 1.0f, 1.0f, 0.0f, false, 6.6664e-5f, 1e-7f, primed0},
      {"lag falls alike", Op::Lag, 1.0f, 0.0f, 0.0f, false, 1.0f - 6.6664e-5f, 2e-7f, primed1},
      {"follower first passes |a|", Op::Follower, 0.5f, -0.5f, 0.0f, true, 0.5f},
      {"follower rises in 1 ms", Op::Follower, 1.0f, 0.5f, 0.0f, false, 0.5f * cmb_share(1.0), 1e-6f, primed0, 0.001f},
      {"follower rises on |a|", Op::Follower, 1.0f, -0.5f, 0.0f, true, 0.5f * cmb_share(1.0), 1e-6f, primed0, 0.001f},
      {"follower falls in 10 ms", Op::Follower, 0.0f, 0.0f, 0.0f, false, 1.0f - cmb_share(1.0), 1e-6f, primed1, 0.01f},
      {"follower falls in 100 ms", Op::Follower, 0.5f, 0.0f, 0.0f, false, 1.0f - cmb_share(1.0), 1e-6f, primed1, 0.1f},
      {"follower falls in 1 s", Op::Follower, 1.0f, 0.0f, 0.0f, false, 1.0f - cmb_share(1.0), 1e-6f, primed1, 1.0f},
      {"threshold not above", Op::Threshold, 0.5f, 0.5f, 0.0f, false, 0.0f},
      {"threshold above", Op::Threshold, 0.5f, 0.51f, 0.0f, false, 1.0f},
      {"threshold bipolar not above", Op::Threshold, 0.5f, 0.0f, 0.0f, true, 0.0f},
      {"threshold bipolar above", Op::Threshold, 0.5f, 0.1f, 0.0f, true, 1.0f},
      {"remap none leaves a", Op::Remap, 0.0f, 0.3f, 0.0f, false, 0.3f, 0.0f, {}, kCmbPeriod, &kCmbBendCurve},
      {"remap bends", Op::Remap, 1.0f, 0.5f, 0.0f, false, 0.0625f, 0.0f, {}, kCmbPeriod, &kCmbBendCurve},
      {"remap bends bipolar", Op::Remap, 1.0f, 0.0f, 0.0f, true, -0.875f, 0.0f, {}, kCmbPeriod, &kCmbBendCurve},
      {"remap half", Op::Remap, 0.5f, 0.5f, 0.0f, false, 0.28125f, 0.0f, {}, kCmbPeriod, &kCmbBendCurve},
      {"remap level limited", Op::Remap, 1.0f, 0.75f, 0.0f, false, 1.0f, 0.0f, {}, kCmbPeriod, &kCmbTallCurve},
      {"remap input limited", Op::Remap, 1.0f, -0.5f, 0.0f, false, 0.0f, 0.0f, {}, kCmbPeriod, &kCmbIdentity},
      {"remap without a curve", Op::Remap, 1.0f, 0.3f, 0.0f, false, 0.3f},
      {"crossfade quarter", Op::Crossfade, 0.25f, 0.2f, 0.6f, false, 0.3f, 1e-7f},
      {"crossfade to b", Op::Crossfade, 1.0f, 0.2f, 0.6f, false, 0.6f},
      {"crossfade at a", Op::Crossfade, 0.0f, 0.2f, 0.6f, false, 0.2f},
  };
  for (const CmbCase& c : cases) {
    CombinerState state = c.before;
    const float got = cmb_run(state, c.op, c.c, c.a, c.b, c.bipolar, c.dt, c.curve);
    EXPECT_NEAR(got, c.want, c.tolerance) << c.name;
    // Operations that store nothing still prime the state, so a Lag that follows one smooths from
    // the stored value instead of passing its first input.
    EXPECT_TRUE(state.primed) << c.name;
    // Only Lag and Follower remember their result.
    const bool keeps = c.op == Op::Lag || c.op == Op::Follower;
    EXPECT_EQ(state.value, keeps ? got : c.before.value) << c.name;
  }
}

// A NaN or infinite a, b or amount acts as 0; a stored value that is not
// finite restarts from a.
TEST(Combiner, NonFiniteInputsActAsZero) {
  for (std::uint8_t op = 0; op <= 9; ++op) {
    const auto o = static_cast<CombinerOp>(op);
    for (const float bad : {kCmbNaN, kCmbInf, -kCmbInf}) {
      for (const bool bipolar : {false, true}) {
        for (const bool primed : {false, true}) {
          const CombinerState start{.value = 0.3f, .primed = primed};
          // Each row pairs a call holding one bad number with the same call holding 0 in its
          // place.
          const struct {
            const char* which;
            float c, a, b, c0, a0, b0;
          } swaps[] = {
              {"a", 0.6f, bad, 0.4f, 0.6f, 0.0f, 0.4f},
              {"b", 0.6f, 0.7f, bad, 0.6f, 0.7f, 0.0f},
              {"c", bad, 0.7f, 0.4f, 0.0f, 0.7f, 0.4f},
          };
          for (const auto& s : swaps) {
            CombinerState with_bad = start;
            CombinerState with_zero = start;
            // NaN never equals itself, so this also fails if both calls return NaN.
            EXPECT_EQ(cmb_run(with_bad, o, s.c, s.a, s.b, bipolar, kCmbPeriod, &kCmbBendCurve),
                      cmb_run(with_zero, o, s.c0, s.a0, s.b0, bipolar, kCmbPeriod, &kCmbBendCurve))
                << "op " << int(op) << " " << s.which << " " << bad;
          }
        }
      }
      // The positive a of 0.45 is its own absolute value, so one reference state serves both Lag
      // and Follower.
      CombinerState broken{.value = bad, .primed = true};
      CombinerState fresh{.value = 0.45f, .primed = true};
      EXPECT_EQ(cmb_run(broken, o, 0.6f, 0.45f, 0.2f, true, kCmbPeriod),
                cmb_run(fresh, o, 0.6f, 0.45f, 0.2f, true, kCmbPeriod))
          << "op " << int(op) << " stored " << bad;
    }
  }
}

// Whatever comes in, and over runs of steps with odd time steps, every
// operation (and an op number past the last) gives a finite value in -1..1.
TEST(Combiner, OutputAlwaysFiniteAndLimited) {
  const float values[] = {-kCmbInf, -5.0f, -1.0f, -0.3f, 0.0f, 0.7f, 1.0f, 5.0f, kCmbInf, kCmbNaN};
  const float amounts[] = {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, kCmbNaN};
  const float dts[] = {kCmbPeriod, 0.0f, -1.0f, 1e30f, kCmbInf, kCmbNaN};
  for (std::uint8_t op = 0; op <= 10; ++op) {
    for (const bool bipolar : {false, true}) {
      for (const float c : amounts) {
        for (const float dt : dts) {
          // One state runs through all 100 pairs of a and b, so a bad value stored early would
          // spread to later steps.
          CombinerState state;
          for (const float a : values) {
            for (const float b : values) {
              CombinerStepInput input;
              input.settings = {.amount = c, .op = op};
              input.remap = &kCmbTallCurve;
              input.a = a;
              input.b = b;
              input.bipolar_a = bipolar;
              const float got = combiner_step(state, input, dt);
              // Written as two positive comparisons so that a NaN result fails too.
              ASSERT_TRUE(got >= -1.0f && got <= 1.0f)
                  << "op " << int(op) << " a " << a << " b " << b << " c " << c << " dt " << dt << " gave " << got;
            }
          }
        }
      }
    }
  }
}

// A state carried through changes of amount and op steps as a fresh one
// holding the same value would: nothing of an earlier setting lingers.
TEST(Combiner, CarriedStateFollowsAmountAndOpChanges) {
  const struct {
    CombinerOp op;
    float c;
    float a;
  } sequence[] = {
      {CombinerOp::Lag, 1.0f, 1.0f},      {CombinerOp::Lag, 1.0f, 0.2f},      {CombinerOp::Lag, 0.0f, 0.9f},
      {CombinerOp::Follower, 0.0f, 0.0f}, {CombinerOp::Follower, 1.0f, 0.0f}, {CombinerOp::Lag, 1.0f, -0.5f},
      {CombinerOp::Follower, 1.0f, 0.1f}, {CombinerOp::Add, 0.3f, 0.5f},      {CombinerOp::Lag, 0.3f, 0.0f},
  };
  CombinerState carried;
  // The first Lag step passes its input, so the sequence begins with a primed state holding 0.6.
  cmb_run(carried, CombinerOp::Lag, 0.5f, 0.6f, 0.0f, false, kCmbPeriod);
  for (const auto& s : sequence) {
    // Rebuilt before each step from the value carried so far; only the value may matter, not the
    // settings that led to it.
    CombinerState fresh{.value = carried.value, .primed = true};
    EXPECT_EQ(cmb_run(carried, s.op, s.c, s.a, 0.0f, true, 0.01f), cmb_run(fresh, s.op, s.c, s.a, 0.0f, true, 0.01f))
        << int(s.op) << " at " << s.c;
  }
}

// Lag and Follower over a fixed noisy square wave.
std::vector<float> cmb_hash_input() {
  std::vector<float> input(9000);  // 3 s of control periods
  std::uint64_t rng = 0x5EEDF00Dull;
  for (std::size_t n = 0; n < input.size(); ++n) {
    // The level flips every 300 periods, or 0.1 s. The two levels differ in size, 0.8 against 0.6,
    // so the Follower's target also moves at each flip.
    const float square = (n / 300) % 2 == 0 ? -0.8f : 0.6f;
    input[n] = square + 0.3f * static_cast<float>(draw_bipolar(rng));
  }
  return input;
}

TEST(Combiner, SameBitsInEveryBuild) {
  const std::vector<float> input = cmb_hash_input();
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const CombinerOp op : {CombinerOp::Lag, CombinerOp::Follower}) {
    for (const float c : {0.0f, 0.35f, 1.0f}) {
      CombinerState state;
      std::vector<float> out(input.size());
      for (std::size_t n = 0; n < input.size(); ++n) out[n] = cmb_run(state, op, c, input[n], 0.0f, true, kCmbPeriod);
      // Each run's hash seeds the next, so the order of operations and amounts is part of the
      // expected number.
      hash = test::bits_hash(out, hash);
    }
  }
  // Bits are compared, not values, so even a change in rounding fails; the message prints the new
  // hash.
  EXPECT_EQ(hash, 0x10a4a752b2435c64ull) << std::hex << "0x" << hash;
}

TEST(Combiner, StepsAllocateNothing) {
  // Built before counting starts, because the vector itself allocates.
  const std::vector<float> input = cmb_hash_input();
  float sum = 0.0f;
  engine::test::CountedHeapCalls heap;
  for (std::uint8_t op = 0; op <= 9; ++op) {
    CombinerState state;
    for (int n = 0; n < 10000; ++n) {
      // The 10000 steps outrun the 9000 inputs, hence the wrapping index.
      sum += cmb_run(state, static_cast<CombinerOp>(op), 0.4f, input[n % input.size()], 0.25f, true, kCmbPeriod,
                     &kCmbBendCurve);
    }
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace pellam
