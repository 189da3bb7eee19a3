/*
 * Exercises a stereo reverb whose two channels each run four combs and two all-passes. The first
 * tests fix the delay line lengths for a rate or ratio and a spread; the later ones drive
 * reverb_tick with impulses, silence or a steady signal and look at the output or straight into
 * the comb buffers. Because a tick moves positions and filter state on, tests that need a known
 * start build a new reverb, rewind the combs or reset the channels.
 */
#include "engine/src/dsp/reverb.h"

#include <array>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/src/tests/non_finite.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

using test::kNaN;
using test::kInf;

using Lengths = std::array<std::size_t, 6>;  // four combs, two all-passes

Lengths lengths_of(const ReverbChannel& channel) {
  return {channel.combs[0].buffer.size(),     channel.combs[1].buffer.size(),
          channel.combs[2].buffer.size(),     channel.combs[3].buffer.size(),
          channel.allpasses[0].buffer.size(), channel.allpasses[1].buffer.size()};
}

TEST(Reverb, ChannelLineLengths) {
  struct Case {
    double sample_rate;
    // Samples added to every base length before the scaling by rate, so a spread of -2000 drives
    // each length below zero and onto the minimum of 2.
    std::int64_t spread;
    Lengths lengths;
  };
  const Case cases[] = {
      {44100.0, 0, {1116, 1188, 1277, 1356, 556, 441}},
      {44100.0, 23, {1139, 1211, 1300, 1379, 579, 464}},
      {48000.0, 0, {1215, 1293, 1390, 1476, 605, 480}},
      {22050.0, 0, {558, 594, 639, 678, 278, 221}},  // halves round away from zero
      {0.0, 0, {2, 2, 2, 2, 2, 2}},                  // the rate 1: the shortest lines
      {kNaN, 23, {2, 2, 2, 2, 2, 2}},
      {44100.0, -2000, {2, 2, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    const ReverbChannel channel = reverb_channel_new(c.sample_rate, c.spread);
    EXPECT_EQ(lengths_of(channel), c.lengths) << c.sample_rate << " " << c.spread;
    for (const ReverbComb& comb : channel.combs) {
      EXPECT_EQ(comb.position, 0u);
      EXPECT_EQ(comb.damp, 0.0);
    }
  }
  const Reverb reverb = reverb_new(48000.0);
  EXPECT_EQ(lengths_of(reverb.left), lengths_of(reverb_channel_new(48000.0, 0)));
  EXPECT_EQ(lengths_of(reverb.right), lengths_of(reverb_channel_new(48000.0, 23)));
  EXPECT_EQ(reverb.sample_rate, 48000.0);
}

// The ratio scales base and spread together: with ratio 0 and spread 23 the lines come out at 2,
// not 23. A ratio of 0.5 turns 1277 into 638.5, which rounds to 639.
TEST(Reverb, SixtyFourBitBanksForTheStack) {
  struct Case {
    double ratio;
    double spread;
    Lengths lengths;
  };
  const Case cases[] = {
      {1.0, 0.0, {1116, 1188, 1277, 1356, 556, 441}},
      {1.0, 23.0, {1139, 1211, 1300, 1379, 579, 464}},
      {0.5, 0.0, {558, 594, 639, 678, 278, 221}},
      {0.0, 23.0, {2, 2, 2, 2, 2, 2}},  // no rate floor, but never under 2
      {kNaN, 0.0, {2, 2, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    const auto combs = reverb_comb_bank_new(c.ratio, c.spread);
    const auto allpasses = reverb_allpass_pair_new(c.ratio, c.spread);
    const Lengths lengths{combs[0].line.samples.size(), combs[1].line.samples.size(),
                          combs[2].line.samples.size(), combs[3].line.samples.size(),
                          allpasses[0].samples.size(),  allpasses[1].samples.size()};
    EXPECT_EQ(lengths, c.lengths) << c.ratio << " " << c.spread;
    for (const CombLine& comb : combs) {
      EXPECT_EQ(comb.filter, 0.0);
      EXPECT_EQ(comb.line.position, 0u);
      for (const double s : comb.line.samples) ASSERT_EQ(s, 0.0);
    }
  }
}

// An impulse leaves 0.25 at the head of every comb; one round later the comb
// writes back damp * feedback with damp = 0.75 * 0.25, which tells the
// feedback it used.
TEST(Reverb, CombFeedbackFollowsTheDecay) {
  constexpr double kRate = 44100.0;
  struct Case {
    double decay;
    double used;           // the decay the feedback law works with; 0 for the 0.998 cap
    double earlier_decay;  // played for a few samples first
  };
  const Case cases[] = {
      {1.0, 1.0, 1.0},   {2.5, 2.5, 0.3},  // a change takes effect at once
      {0.0, 0.05, 0.05}, {-3.0, 0.05, 1.0}, {kNaN, 0.05, 1.0}, {1e9, 0.0, 1.0}, {kInf, 0.0, 2.0},
  };
  for (const Case& c : cases) {
    Reverb reverb = reverb_new(kRate);
    // Silent ticks leave the buffers at zero but let the earlier decay take hold first, so
    // feedback kept from it would show up in the result.
    for (int i = 0; i < 5; ++i) reverb_tick(reverb, 0.0, c.earlier_decay);
    for (ReverbChannel* channel : {&reverb.left, &reverb.right}) {
      // Those ticks moved every position on; rewinding makes the impulse land in buffer[0] of each
      // comb, whatever its length.
      for (ReverbComb& comb : channel->combs) comb.position = 0;
    }
    reverb_tick(reverb, 1.0, c.decay);
    // The longest comb, 1379 samples on the right, gets back to its head on the last of these
    // ticks. The shortest needs 2232 for a second round, so each head is rewritten exactly once.
    for (int i = 0; i < 1379; ++i) reverb_tick(reverb, 0.0, c.decay);  // a round of the longest
    for (const ReverbChannel* channel : {&reverb.left, &reverb.right}) {
      for (const ReverbComb& comb : channel->combs) {
        const auto n = static_cast<double>(comb.buffer.size());
        // A signal circling for `used` seconds falls by a factor of 1000. For n = 1116 and a decay
        // of 1 s the feedback is 10^(-3 * 1116 / 44100), about 0.840.
        const double expected = c.used > 0.0 ? std::pow(10.0, -3.0 * n / (kRate * c.used)) : 0.998;
        EXPECT_NEAR(comb.buffer[0] / (0.75 * 0.25), expected, 1e-6) << c.decay << " " << n;
      }
    }
  }
}

TEST(Reverb, ImpulseLeavesTheAllpassesAtTheShortestComb) {
  // The first echo is the shortest comb's 0.25 through both all-passes:
  // -0.5 * (-0.5 * 0.25).
  Reverb reverb = reverb_new(44100.0);
  // Zero stands for "no echo yet"; the real ones are due at samples 1116 and 1139, well inside the
  // 2000 played.
  std::array<std::size_t, 2> first{0, 0};
  std::array<double, 2> level{0.0, 0.0};
  for (std::size_t i = 0; i < 2000; ++i) {
    const auto [left, right] = reverb_tick(reverb, i == 0 ? 1.0 : 0.0, 1.5);
    if (first[0] == 0 && left != 0.0) {
      first[0] = i;
      level[0] = left;
    }
    if (first[1] == 0 && right != 0.0) {
      first[1] = i;
      level[1] = right;
    }
  }
  EXPECT_EQ(first[0], 1116u);
  EXPECT_EQ(first[1], 1139u);
  // Exact equality holds because the factors are powers of two. The decay of 1.5 plays no part, as
  // feedback only reaches the output a comb round later.
  EXPECT_EQ(level[0], 0.0625);
  EXPECT_EQ(level[1], 0.0625);
}

TEST(Reverb, SilenceIntoAZeroedReverbIsExactlySilent) {
  for (const double rate : {44100.0, 96000.0, 0.0}) {
    Reverb reverb = reverb_new(rate);
    for (int i = 0; i < 5000; ++i) {
      // The decay alternates on every sample, so changing the feedback must not put anything into
      // silent lines either.
      const auto [left, right] = reverb_tick(reverb, 0.0, i % 2 == 0 ? 3.0 : 0.0);
      ASSERT_EQ(left, 0.0);
      ASSERT_EQ(right, 0.0);
    }
  }
}

TEST(Reverb, TickAllocatesNothing) {
  Reverb reverb = reverb_new(48000.0);
  // Counting starts after reverb_new, whose buffers need the heap.
  const test::CountedHeapCalls heap;
  // The integer division steps the decay from 0.5 to 2.5, once per 1000 samples, so ticks that
  // change the feedback are counted too.
  for (int i = 0; i < 5000; ++i) reverb_tick(reverb, std::sin(i * 0.03), 0.5 + (i / 1000) * 0.5);
  EXPECT_EQ(heap.calls(), 0u);
}

// A played channel put back in place rings as a new one does.
TEST(Reverb, AResetChannelPlaysAsANewOne) {
  Reverb played = reverb_new(48000.0);
  // 3000 samples take even the longest line round more than once, so no buffer is still in its
  // initial state when the reset comes.
  for (int i = 0; i < 3000; ++i) reverb_tick(played, i % 7 == 0 ? 0.8 : -0.1, 2.0);
  reverb_channel_reset(played.left);
  reverb_channel_reset(played.right);
  Reverb fresh = reverb_new(48000.0);
  for (int i = 0; i < 4000; ++i) {
    const double x = i == 0 ? 1.0 : 0.0;
    ASSERT_EQ(reverb_tick(played, x, 1.2), reverb_tick(fresh, x, 1.2)) << i;
  }
}

}  // namespace
}  // namespace engine
