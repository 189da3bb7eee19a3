/*
 * Checks a two-channel reverb at three depths: the line lengths a sample rate gives, one step
 * worked by hand, and long runs for the first echo and for a reset. Each call to pin_read_out
 * takes one channel and one input sample, moves that channel on and returns its output. The tests
 * can therefore drive left and right separately, and compare a used state with a new one sample by
 * sample.
 */
#include "engine/src/voices/pin.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

using Lengths = std::array<std::size_t, 6>;  // four combs, two all-passes

Lengths lengths_of(const PinReverbChannel& channel) {
  Lengths out{};
  for (std::size_t k = 0; k < 4; ++k) out[k] = channel.combs[k].line.samples.size();
  for (std::size_t k = 0; k < 2; ++k) out[4 + k] = channel.allpasses[k].samples.size();
  return out;
}

// A length is the base length times the rate over 44100, cut down to a whole sample. The right
// channel's 23 extra samples are added before the scaling: (1557 + 23) * 48000 / 44100 is 1719.7,
// so 1719. A rate of zero or NaN still leaves one sample in each line.
TEST(PinStateNew, LineLengthsFollowTheRate) {
  struct Case {
    double rate;
    Lengths left;
    Lengths right;
  };
  const Case cases[] = {
      {44100.0, {1557, 1617, 1491, 1422, 225, 556}, {1580, 1640, 1514, 1445, 248, 579}},
      // 1617 * 48000 / 44100 is 1760 exactly.
      {48000.0, {1694, 1760, 1622, 1547, 244, 605}, {1719, 1785, 1647, 1572, 269, 630}},
      // Here the product divides evenly where a ratio taken first falls short.
      {199332.0, {7037, 7308, 6739, 6427, 1017, 2513}, {7141, 7412, 6843, 6531, 1120, 2617}},
      {0.0, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
      {std::nan(""), {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const PinState state = pin_state_new(c.rate);
    EXPECT_EQ(lengths_of(state.left), c.left) << c.rate;
    EXPECT_EQ(lengths_of(state.right), c.right) << c.rate;
  }
}

// The 7.0 and 3.0 lie past the read position, so a read from the wrong slot would change the
// result.
PinReverbChannel worked_channel() {
  PinReverbChannel ch;
  ch.combs[0].line.samples = {1.0};
  ch.combs[0].filter = 0.5;
  ch.combs[1].line.samples = {0.5, 7.0};
  ch.combs[2].line.samples = {0.0};
  ch.combs[3].line.samples = {0.0};
  ch.allpasses[0].samples = {0.2};
  ch.allpasses[1].samples = {-0.4, 3.0};
  return ch;
}

TEST(PinReadOut, WorkedStep) {
  PinReverbChannel ch = worked_channel();
  // Combs: outs 1 and 0.5 (s = 1.5), stores 0.9 and 0.4; all-passes: e 0.2
  // gives s = -1.3, then e -0.4 gives s = 0.9.
  EXPECT_DOUBLE_EQ(pin_read_out(ch, 0.25), 0.225);
  // The filter takes 0.8 of the line's output and 0.2 of its old value: 0.8 * 1 + 0.2 * 0.5.
  EXPECT_DOUBLE_EQ(ch.combs[0].filter, 0.9);
  EXPECT_DOUBLE_EQ(ch.combs[0].line.samples[0], 0.9 * 0.84 + 0.25);
  EXPECT_DOUBLE_EQ(ch.combs[1].line.samples[0], 0.4 * 0.84 + 0.25);
  EXPECT_DOUBLE_EQ(ch.combs[2].line.samples[0], 0.25);
  EXPECT_DOUBLE_EQ(ch.allpasses[0].samples[0], 0.2 * 0.5 + 1.5);
  EXPECT_DOUBLE_EQ(ch.allpasses[1].samples[0], -0.4 * 0.5 - 1.3);
  // A one-sample line wraps back to 0 at each step.
  EXPECT_EQ(ch.combs[0].line.position, 0u);
  EXPECT_EQ(ch.combs[1].line.position, 1u);
  EXPECT_EQ(ch.allpasses[1].position, 1u);
}

// An impulse comes back first through the shortest comb, after its length.
TEST(PinReadOut, ImpulseReturnsAfterTheShortestComb) {
  PinState state = pin_state_new(44100.0);
  for (auto [channel, shortest] : {std::pair{&state.left, 1422}, std::pair{&state.right, 1445}}) {
    EXPECT_EQ(pin_read_out(*channel, 1.0), 0.0);
    for (int n = 1; n < shortest; ++n) ASSERT_EQ(pin_read_out(*channel, 0.0), 0.0) << n;
    // The impulse leaves the comb as 1, changes sign in both all-passes, whose lines are still
    // silent, and is scaled by a quarter.
    EXPECT_EQ(pin_read_out(*channel, 0.0), 0.25);
  }
}

TEST(PinStateReset, ClearsInPlaceToAFreshState) {
  PinState used = pin_state_new(48000.0);
  // The longest line here has 1785 samples, so the run goes round each line more than twice.
  for (int n = 0; n < 5000; ++n) {
    pin_read_out(used.left, std::sin(n * 0.01));
    pin_read_out(used.right, std::cos(n * 0.013));
  }
  const double* left_line = used.left.combs[0].line.samples.data();
  {
    test::CountedHeapCalls heap;
    pin_state_reset(used);
    EXPECT_EQ(heap.calls(), 0u);
  }
  EXPECT_EQ(used.left.combs[0].line.samples.data(), left_line);
  // Built before the count starts, because making a state allocates its lines.
  PinState fresh = pin_state_new(48000.0);
  test::CountedHeapCalls heap;
  for (int n = 0; n < 6000; ++n) {
    const double x = std::sin(n * 0.02);
    ASSERT_EQ(pin_read_out(used.left, x), pin_read_out(fresh.left, x)) << n;
    ASSERT_EQ(pin_read_out(used.right, -x), pin_read_out(fresh.right, -x)) << n;
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace engine
