/*
 * Checks how a step number becomes an index into a table of n notes, for fixed orders and for the
 * seeded random one. Expected indices are written out by hand and compared step by step, first for
 * ordinary steps, then for tiny tables, unknown orders and the limits of 64-bit steps. The hash is
 * pinned separately to exact values, so a failure there points at the hash rather than at the
 * scaling to an index.
 */
#include "engine/pellam/pellam-play/arp_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/pellam/pellam-core/stream_constants.h"

namespace pellam {
namespace {

constexpr auto arp_order_byte(ArpOrder o) { return static_cast<std::uint8_t>(o); }

TEST(ArpOrder, OrdersWalkTheTableAsDescribed) {
  struct Case {
    ArpOrder order;
    std::int64_t n;
    std::vector<std::int64_t> want;  // steps 0, 1, 2, ...
  };
  // Each list runs past one full cycle, so the wrap is checked too. UpDown and DownUp do not
  // repeat their end notes: 3 notes make a cycle of 4 steps, 2 * (3 - 1), and 2 notes simply
  // alternate.
  const Case cases[] = {
      {ArpOrder::Up, 3, {0, 1, 2, 0, 1}},
      {ArpOrder::AsPlayed, 3, {0, 1, 2, 0, 1}},
      {ArpOrder::Down, 3, {2, 1, 0, 2, 1}},
      {ArpOrder::UpDown, 3, {0, 1, 2, 1, 0, 1, 2}},
      {ArpOrder::DownUp, 3, {2, 1, 0, 1, 2, 1, 0}},
      {ArpOrder::UpDown, 2, {0, 1, 0, 1}},
      {ArpOrder::Converge, 5, {0, 4, 1, 3, 2, 0}},
      {ArpOrder::Diverge, 5, {2, 3, 1, 4, 0, 2}},
      {ArpOrder::Converge, 4, {0, 3, 1, 2, 0}},
      {ArpOrder::Diverge, 4, {2, 1, 3, 0, 2}},  // Converge backwards
      {ArpOrder::Chord, 5, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (std::size_t k = 0; k < c.want.size(); ++k) {
      EXPECT_EQ(arp_order_index(arp_order_byte(c.order), c.n, static_cast<std::int64_t>(k), kPatternSeedLayerA, 0),
                c.want[k])
          << "order " << int{arp_order_byte(c.order)} << " n " << c.n << " step " << k;
    }
  }
}

TEST(ArpOrder, FewerThanTwoNotesAndUnknownOrdersGiveTheFirst) {
  for (std::uint8_t order = 0; order < 12; ++order) {
    for (std::int64_t n : {std::int64_t{-3}, std::int64_t{0}, std::int64_t{1}}) {
      for (std::int64_t k : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{7}}) {
        EXPECT_EQ(arp_order_index(order, n, k, kPatternSeedLayerA, 0), 0) << int{order} << " " << n << " " << k;
      }
    }
  }
  // Five notes here, so the 0 comes from the unknown order and not from a table that is too short.
  EXPECT_EQ(arp_order_index(9, 5, 3, kPatternSeedLayerA, 0), 0);
  EXPECT_EQ(arp_order_index(255, 5, 3, kPatternSeedLayerA, 0), 0);
}

TEST(ArpOrder, NegativeAndExtremeStepsStayOnTheCycle) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    ArpOrder order;
    std::int64_t n, k, want;
  };
  // Negative steps count back from the end of the cycle: UpDown over 3 notes has the cycle 0 1 2
  // 1, so step -1 gives 1. For 5 notes the cycle has 8 steps; kMin is a multiple of 8 and gives 0,
  // while kMax leaves 7, the last step, and gives 1. The row with kMax notes would expose an
  // overflow in the wrap.
  const Case cases[] = {
      {ArpOrder::Up, 3, -1, 2},       {ArpOrder::Up, 3, -3, 0},       {ArpOrder::Down, 3, -1, 0},
      {ArpOrder::UpDown, 3, -1, 1},   {ArpOrder::UpDown, 3, -2, 2},   {ArpOrder::DownUp, 3, -1, 1},
      {ArpOrder::Converge, 5, -1, 2}, {ArpOrder::Diverge, 5, -1, 0},  {ArpOrder::Up, 5, kMin, 2},
      {ArpOrder::Up, 5, kMax, 2},     {ArpOrder::UpDown, 5, kMin, 0}, {ArpOrder::UpDown, 5, kMax, 1},
      {ArpOrder::Up, kMax, -1, kMax - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arp_order_index(arp_order_byte(c.order), c.n, c.k, kPatternSeedLayerA, 0), c.want)
        << "order " << int{arp_order_byte(c.order)} << " n " << c.n << " step " << c.k;
  }
}

// Values worked out by hand from the published SplitMix64 output function
// (a separate transcription), so a slip in a shift, salt or word shows.
TEST(ArpOrder, StepHashMatchesHandWorkedValues) {
  struct Case {
    std::uint32_t seed;
    std::uint64_t salt, word;
    std::uint32_t bits;  // the hash times 2^24
  };
  // The first row agrees with the random order test below: 9057605 / 2^24 is about 0.54, which
  // times 5 notes is 2.7, and index 2 is wanted at step 0.
  const Case cases[] = {
      {kPatternSeedLayerA, kPatternOrderSalt, 0, 9057605},
      {kPatternSeedLayerA, kPatternOrderSalt, 5, 9295662},
      {kPatternSeedLayerB, kPatternOrderSalt, (std::uint64_t{1} << 32) | 7, 15045172},
      {kPatternSeedLayerA, kPatternChanceSalt, (std::uint64_t{1} << 32) | 3, 16314487},
  };
  for (const Case& c : cases) {
    // Exact comparison is sound: a 24-bit integer divided by 2^24 has no rounding in a double.
    EXPECT_EQ(step_hash(c.seed, c.salt, c.word), c.bits / 16777216.0) << c.seed << " " << c.word;
  }
}

TEST(ArpOrder, RandomOrderIsFixedBySeedLayerAndStep) {
  struct Case {
    std::uint32_t seed;
    std::uint8_t layer;
    std::int64_t n, first_step;
    std::vector<std::int64_t> want;
  };
  // The first two rows differ in the layer alone, yet want different walks. The check after the
  // loop expects the first row's entry for step 3, which is 4.
  const Case cases[] = {
      {kPatternSeedLayerA, 0, 5, 0, {2, 3, 2, 4, 3, 2, 2, 0}},
      {kPatternSeedLayerA, 1, 5, 0, {0, 3, 0, 1, 4, 4, 1, 4}},
      // Steps before the start use the step's low 32 bits.
      {kPatternSeedLayerB, 1, 7, -3, {3, 6, 0, 1, 4}},
  };
  const auto random = arp_order_byte(ArpOrder::Random);
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const std::int64_t k = c.first_step + static_cast<std::int64_t>(i);
      EXPECT_EQ(arp_order_index(random, c.n, k, c.seed, c.layer), c.want[i]) << "layer " << int{c.layer} << " step " << k;
    }
  }
  // A step 2^32 later repeats: only the low bits of the step are hashed.
  EXPECT_EQ(arp_order_index(random, 5, (std::int64_t{1} << 32) + 3, kPatternSeedLayerA, 0), 4);
}

TEST(ArpOrder, RandomOrderVisitsEveryNoteEvenly) {
  constexpr std::int64_t kNotes = 6;
  constexpr int kSteps = 6000;
  std::vector<int> hits(kNotes, 0);
  for (int k = 0; k < kSteps; ++k) {
    const std::int64_t i = arp_order_index(arp_order_byte(ArpOrder::Random), kNotes, k, kPatternSeedLayerB, 1);
    // These must stop the test, since the index is used to write into hits below.
    ASSERT_GE(i, 0);
    ASSERT_LT(i, kNotes);
    ++hits[static_cast<std::size_t>(i)];
  }
  for (int h : hits) {
    // The margin of 150 is about five standard deviations of a fair draw (roughly 29), and the
    // fixed seed makes the counts the same on every run.
    EXPECT_GT(h, 850);  // 1000 expected
    EXPECT_LT(h, 1150);
  }
}

}  // namespace
}  // namespace pellam
