/*
 * Pins down the small signal and bookkeeping functions that voices share, mostly with inputs whose
 * results can be worked out by hand. Oscillator and random state is passed by reference and moved
 * on by the call, so those tests check the state left behind as well as the value returned. The
 * wave tests chain the functions: a cycle is built from harmonics, analysed back into them, then
 * made into tables. The rest feed in lists with ties, empty ranges and short buffers to fix what
 * is chosen or cut.
 */
#include "engine/src/voices/voice_dsp.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// The phase moves first and the wave is read at the new phase, so a frequency of 0 reads the wave
// exactly where the test put it.
TEST(GenericOsc, StepsAndWaves) {
  OscState fast{0.0, 0, 0.5};
  OscState capped{0.0, 0, 0.5};
  // The step is capped at a quarter of a cycle: 30000 / 48000 would be 0.625, but it moves no
  // further than 12000 / 48000.
  generic_osc_tick(fast, 30000.0, 48000.0);
  generic_osc_tick(capped, 12000.0, 48000.0);
  EXPECT_EQ(fast.phase, capped.phase);
  EXPECT_EQ(fast.phase, 0.25);

  // An infinite, NaN or negative frequency must leave the phase alone, since a NaN that got into
  // it would stay there.
  OscState held{0.3, 0, 0.5};
  generic_osc_tick(held, std::numeric_limits<double>::infinity(), 48000.0);
  EXPECT_EQ(held.phase, 0.3);
  generic_osc_tick(held, std::numeric_limits<double>::quiet_NaN(), 48000.0);
  EXPECT_EQ(held.phase, 0.3);
  generic_osc_tick(held, -100.0, 48000.0);
  EXPECT_EQ(held.phase, 0.3);

  OscState pulse{0.0, 4, 0.5};  // 4 mod 3: the pulse
  EXPECT_EQ(generic_osc_tick(pulse, 4800.0, 48000.0), 1.0);
  pulse.phase = 0.55;
  EXPECT_EQ(generic_osc_tick(pulse, 0.0, 48000.0), -1.0);
  OscState tri{0.75, 2, 0.5};
  EXPECT_EQ(generic_osc_tick(tri, 0.0, 48000.0), 0.0);
  OscState saw{0.9, 0, 0.5};
  // The saw is 2 * phase - 1, so 0.15 gives -0.7.
  const double s = generic_osc_tick(saw, 12000.0, 48000.0);  // wraps to 0.15
  EXPECT_NEAR(saw.phase, 0.15, 1e-12);
  EXPECT_NEAR(s, -0.7, 1e-12);
}

TEST(VectorWaves, AnalysisRecipeAndCycles) {
  const SineCycle sine = sine_cycle();
  const std::vector<Harmonic> one{{1.0, 0.0}};
  const std::vector<std::size_t> zero_step{0};
  const auto cycle = additive_cycle(one, 1, zero_step, sine);
  for (std::size_t i = 0; i < kCycleLength; ++i) ASSERT_EQ(cycle[i], sine[i]) << i;
  // A harmonic count of 0 gives silence even though the list holds one.
  const auto silent = additive_cycle(one, 0, zero_step, sine);
  EXPECT_EQ(silent[17], 0.0);

  // The analysis finds the harmonic the cycle was built from.
  std::vector<double> drawn(cycle.begin(), cycle.end());
  const auto found = harmonic_analysis(drawn, kCycleLength, 1, 3);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_NEAR(found[0].amplitude, 1.0, 1e-9);
  EXPECT_NEAR(found[0].phase, 0.0, 1e-9);
  EXPECT_NEAR(found[1].amplitude, 0.0, 1e-9);
  // With no samples to analyse, the result still has the number of harmonics asked for, at
  // amplitude 0.
  const auto empty = harmonic_analysis({}, kCycleLength, 1, 2);
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[1].amplitude, 0.0);

  HarmonicRecipe recipe{0.5, 1.0, 100.0, 1.0, {{3.0, 1.0, 1.0}}};
  std::uint32_t a = 7;
  std::uint32_t b = 7;
  const auto first = harmonic_recipe(recipe, a, 1, 4);
  const auto again = harmonic_recipe(recipe, b, 1, 4);
  ASSERT_EQ(first.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(first[i].phase, again[i].phase);
  // Both seeds were moved on equally, so a later draw from either would match too.
  EXPECT_EQ(a, b);
  EXPECT_NE(first[0].phase, first[1].phase);
  // This is the second harmonic: the 0.02 is 2 / 100, and exp(-1) comes from the peak at 3, one
  // harmonic away.
  EXPECT_NEAR(first[1].amplitude, 0.5 * 0.5 * std::exp(-0.02) * (1.0 + std::exp(-1.0)), 1e-12);
  // The seed is stepped once before the first phase is taken; its upper 24 bits times 2^-24 give a
  // value from 0 to just below 1.
  std::uint32_t c = 7;
  c = c * 1664525u + 1013904223u;
  EXPECT_EQ(first[0].phase, static_cast<double>(c >> 8) * 0x1p-24);

  EXPECT_EQ(phase_steps(0.25), 256u);
  EXPECT_EQ(phase_steps(-0.25), 768u);
  // 0.9999 * 1024 rounds to 1024, a whole cycle, which must wrap to 0 to remain a valid index.
  EXPECT_EQ(phase_steps(0.9999), 0u);

  const std::vector<std::size_t> counts{1, 200};
  std::array<double, kCycleLength> full{};
  full[0] = 0.5;
  // The count of 1 builds its table from the harmonic, and the count of 200 takes the full cycle
  // instead; both are scaled by 2. Entry 1024 repeats entry 0.
  const auto tables = vector_wave_levels(one, zero_step, sine, full, 2.0, counts);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0][256], 2.0f);
  EXPECT_EQ(tables[0][1024], tables[0][0]);
  EXPECT_EQ(tables[1][0], 1.0f);
  EXPECT_EQ(tables[1][1024], 1.0f);
}

struct Voice {
  std::uint32_t slot;
  std::uint64_t stamp;
  bool gate;
};

// The result is an index into the list, while the avoid list holds slot numbers: avoiding slot 2
// gives index 2, which is slot 3.
TEST(TwinVoices, OldestFreeThenOldestAny) {
  const std::vector<Voice> gated{{1, 5, true}, {2, 3, true}, {3, 3, true}};
  EXPECT_FALSE(twin_free_voice<Voice>(gated, {}).has_value());
  EXPECT_EQ(twin_any_voice<Voice>(gated, {}), 1u);  // equal stamps: the first
  const std::vector<std::uint32_t> avoid{2};
  EXPECT_EQ(twin_any_voice<Voice>(gated, avoid), 2u);
  const std::vector<Voice> mixed{{1, 1, true}, {2, 9, false}, {3, 4, false}};
  // The gated voice has the lowest stamp but is not free, so stamp 4 wins over 9.
  EXPECT_EQ(twin_free_voice<Voice>(mixed, {}), 2u);
  EXPECT_FALSE(twin_any_voice<Voice>({}, {}).has_value());
}

TEST(DelayLines, LengthsScaleWithRate) {
  const std::vector<std::size_t> lengths{1557, 0};
  const auto combs = comb_lines(lengths, 0.0, 22050.0 / 44100.0);
  EXPECT_EQ(combs[0].line.samples.size(), 778u);
  EXPECT_EQ(combs[1].line.samples.size(), 1u);  // never empty
  // The extra 23 is added before scaling: (1557 + 23) * 0.5 is 790.
  EXPECT_EQ(comb_lines(lengths, 23.0, 0.5)[0].line.samples.size(), 790u);
  const auto allpass = allpass_lines(lengths, 23.0, 1.0);
  EXPECT_EQ(allpass[0].samples.size(), 1580u);
  EXPECT_EQ(allpass[0].position, 0u);
}

TEST(ConsolePairMix, MixesTheRangeSafely) {
  const std::vector<float> a{1, 2, 3}, b{10, 20, 30}, c{100, 200, 300}, d{1000, 2000};
  const std::array<std::span<const float>, 4> buffers{a, b, c, d};
  // Pair 0 mixes buffers 0 and 2, pair 1 buffers 1 and 3. The first sample is 2 * 2 + 0.5 * 200 =
  // 104.
  EXPECT_EQ(console_pair_mix(buffers, 0, 2.0f, 0.5f, 1, 3), (std::vector<float>{104, 156}));
  // The second pair's wet buffer is shorter than the range asked for.
  EXPECT_EQ(console_pair_mix(buffers, 1, 1.0f, 1.0f, 0, 3), (std::vector<float>{1010, 2020}));
  EXPECT_TRUE(console_pair_mix(buffers, 2, 1.0f, 1.0f, 0, 3).empty());
  EXPECT_TRUE(console_pair_mix(buffers, 0, 1.0f, 1.0f, 3, 1).empty());
}

TEST(ConsolePairMix, SpanFormWritesTheListFormsSamplesIntoItsCaller) {
  const std::vector<float> a{1, 2, 3}, b{10, 20, 30}, c{100, 200, 300}, d{1000, 2000};
  const std::array<std::span<const float>, 4> buffers{a, b, c, d};
  const struct {
    std::size_t pair, begin, end, out_size, written;
    std::vector<float> expected;  // the whole out buffer, which starts at -1
  } cases[] = {
      {0, 1, 3, 4, 2, {204, 306, -1, -1}},
      {1, 0, 3, 4, 2, {1020, 2040, -1, -1}},  // cut to the shorter wet buffer
      {0, 0, 3, 2, 2, {102, 204}},            // cut to the caller's buffer
      {2, 0, 3, 2, 0, {-1, -1}},
      {0, 3, 1, 2, 0, {-1, -1}},
  };
  for (const auto& k : cases) {
    // The -1 fill shows that samples past the returned count are left untouched.
    std::vector<float> out(k.out_size, -1.0f);
    EXPECT_EQ(console_pair_mix(buffers, k.pair, 2.0f, 1.0f, k.begin, k.end, out), k.written)
        << k.pair << " " << k.begin;
    EXPECT_EQ(out, k.expected) << k.pair << " " << k.begin;
  }
}

TEST(SlicePoints, SortedDistinctBelowTheLength) {
  const std::vector<std::uint64_t> positions{5, 3, 5, 1000};
  EXPECT_EQ(slice_points(positions, 100), (std::vector<std::uint64_t>{3, 5}));
  EXPECT_TRUE(slice_points(positions, 0).empty());
  std::vector<std::uint64_t> many;
  // Descending input shows that the limit of 64 applies after sorting; cutting first would keep 37
  // to 100.
  for (std::uint64_t i = 100; i > 0; --i) many.push_back(i);
  const auto kept = slice_points(many, 1000);
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_EQ(kept.front(), 1u);
  EXPECT_EQ(kept.back(), 64u);
}

}  // namespace
}  // namespace engine
