/*
 * Checks the harmonic laws, which turn a partial's number into an amplitude and a phase in turns,
 * in three ways: against fixed numbers, against formulas restated here, and at extreme partial
 * numbers. The stateless laws can be called in any order. The two random ones carry a 32-bit state
 * that each call moves on, so their tests step through the partials in sequence and compare the
 * state as well as the values.
 */
#include "engine/src/dsp/harmonic_laws.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace engine {
namespace {

using Law = HarmonicPartial (*)(std::uint64_t);

// Amplitudes worked out to 20 digits apart from the code; libm may be off by
// an ulp or two, no more.
void expect_amplitude(double actual, double expected, std::uint64_t n) {
  // The tolerance is relative, 5e-15 for an expected 0.05 for instance, so it vanishes at 0; a
  // partial the law leaves out must be exactly zero.
  if (expected == 0.0) {
    EXPECT_EQ(actual, 0.0) << "n = " << n;
  } else {
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-13) << "n = " << n;
  }
}

// Fixing the width gives the pulse law the one-argument shape that Law needs to stand in the
// tables below.
HarmonicPartial pulse_quarter(std::uint64_t n) { return law_pulse(0.25, n); }
HarmonicPartial pulse_eighth(std::uint64_t n) { return law_pulse(0.125, n); }

TEST(HarmonicLaws, ValuesAtChosenPartials) {
  struct Case {
    const char* law_name;
    Law law;
    std::uint64_t n;
    double amplitude;
    // In turns, so 0.5 is an inverted partial. It is compared even where the amplitude is 0: comb
    // partial 12 is silent as a multiple of 4, yet keeps 0.5 as a multiple of 3.
    double phase;
  };
  const Case cases[] = {
      {"saw", law_saw, 1, 1.0, 0.0},
      {"saw", law_saw, 7, 1.0 / 7.0, 0.0},
      {"square", law_square, 1, 1.0, 0.0},
      {"square", law_square, 2, 0.0, 0.0},
      {"square", law_square, 9, 1.0 / 9.0, 0.0},
      {"triangle", law_triangle, 1, 1.0, 0.0},
      {"triangle", law_triangle, 3, 1.0 / 9.0, 0.5},
      {"triangle", law_triangle, 4, 0.0, 0.0},
      {"triangle", law_triangle, 5, 1.0 / 25.0, 0.0},
      {"triangle", law_triangle, 7, 1.0 / 49.0, 0.5},
      // The phase moves back by n w turns and turns over where the sine
      // goes negative.
      {"pulse 1/4", pulse_quarter, 1, 0.45015815807855303478, 0.0},
      {"pulse 1/4", pulse_quarter, 3, 0.15005271935951767826, -0.5},
      {"pulse 1/4", pulse_quarter, 5, 0.090031631615710606956, -0.5},
      {"pulse 1/8", pulse_eighth, 7, 0.034803405657301165897, -0.625},
      {"pulse 1/8", pulse_eighth, 12, 0.053051647697298445256, -0.75},
      {"comb", law_comb, 1, 1.0, 0.0},
      {"comb", law_comb, 3, 1.0 / 3.0, 0.5},
      {"comb", law_comb, 4, 0.0, 0.0},
      {"comb", law_comb, 6, 0.5 / 6.0, 0.5},
      {"comb", law_comb, 10, 0.05, 0.0},
      {"comb", law_comb, 12, 0.0, 0.5},
      {"ripple", law_ripple, 1, 0.58976063349077662156, 0.0},
      {"ripple", law_ripple, 2, 0.27244925032723250885, 0.0},
      {"ripple", law_ripple, 10, 0.15922672385961893625, 0.0},
      {"ripple", law_ripple, 45, 0.011939731743223924597, 0.0},
      {"formant", law_formant, 1, 0.97530991202833266863, 0.0},
      {"formant", law_formant, 12, 0.37040911034085893303, 0.0},
      {"formant", law_formant, 13, 0.19434646041595573963, 0.0},
      {"formant", law_formant, 40, 0.0091969860292860580399, 0.0},
      {"sine ripple", law_sine_ripple, 1, 0.78332690962748338846, 0.0},
      {"sine ripple", law_sine_ripple, 2, 0.59947353510243611542, 0.0},
      {"sine ripple", law_sine_ripple, 7, 0.0043062560027384885142, 0.0},
      {"soft", law_soft, 1, 0.98347145382161748947, 0.25},
      {"soft", law_soft, 40, 0.51341711903259202687, 0.25},
      {"soft", law_soft, 41, 0.15147932414156691582, 0.25},
      // Partials 5 and 40 sit on the boost's peak (3 n^-0.9); above 40 the
      // law stops.
      {"fifths", law_fifths, 1, 1.124353048044232623, 0.0},
      {"fifths", law_fifths, 2, 0.53590274928536605592, 0.0},
      {"fifths", law_fifths, 5, 0.70477136585281137836, 0.0},
      {"fifths", law_fifths, 10, 0.37767762353825014382, 0.0},
      {"fifths", law_fifths, 39, 0.041585751613284127373, 0.0},
      {"fifths", law_fifths, 40, 0.10845941621939434871, 0.0},
      {"fifths", law_fifths, 41, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.law_name);
    const HarmonicPartial p = c.law(c.n);
    expect_amplitude(p.amplitude, c.amplitude, c.n);
    // Exact equality works because the widths 1/4 and 1/8 and the offsets are binary fractions: 5
    // * 0.25 = 1.25 carries no rounding, and 0.25 - 1.25 + 0.5 is exactly -0.5.
    EXPECT_EQ(p.phase, c.phase) << "n = " << c.n;
  }
  // At a multiple of five the boost is 2 * exp(0) + 1 = 3 with no rounding, so this value can be
  // matched to the bit.
  EXPECT_EQ(law_fifths(5).amplitude, 3.0 * std::pow(5.0, -0.9));
}

// The wave bank's pulse recipe, as it quotes the formula.
HarmonicPartial recipe_pulse(double w, std::uint64_t n) {
  const double x = static_cast<double>(n);
  const double s = std::sin(std::numbers::pi * x * w);
  // The amplitude takes the sine's magnitude, so a negative sine has to show up as half a turn in
  // the phase. With w = 0.125 and n = 12 the sine is that of 1.5 pi, or -1, and the phase is 0.25
  // - 1.5 + 0.5 = -0.75.
  return {2.0 * std::abs(s) / (std::numbers::pi * x), s < 0.0 ? 0.25 - x * w + 0.5 : 0.25 - x * w};
}

// The wave bank's random draw for one partial, as its recipes quote it.
struct RecipeDraw {
  double u;
  double phase;
};
// Makes two numbers in [0, 1) from the top 24 bits of two successive generator states. The first
// state is used for u but never stored; the second is reached straight from the old c by
// multiplier and increment of the doubled step, and is what c keeps. Unsigned arithmetic supplies
// the wrap modulo 2^32.
RecipeDraw recipe_draw(std::uint32_t& c) {
  // Must run before c is overwritten on the next line, since both results are worked out from the
  // old state.
  const double u = static_cast<double>((c * 1664525u + 1013904223u) >> 8) * 0x1p-24;
  c = c * 389569705u + 1196435762u;
  return {u, static_cast<double>(c >> 8) * 0x1p-24};
}

// The wave bank's recipes quote these formulas under their own names; each
// law must give what its recipe's formula gives over a whole wave, so the
// recipe is matched by formula, never by name.
TEST(HarmonicLaws, EachLawIsTheFormulaItsRecipeQuotes) {
  using Stepped = HarmonicPartial (*)(std::uint32_t&, std::uint64_t);
  // Every entry takes a state so that stateless and random laws fit one table; the stateless
  // lambdas ignore it.
  struct Case {
    // Printed in a failure's trace. The names do not line up with the laws': partial_law_comb is
    // paired with law_ripple, and partial_law_ripple with law_sine_ripple.
    const char* recipe_name;
    Stepped law;
    Stepped recipe;
    std::uint32_t seed;
  };
  const Case cases[] = {
      {"partial_law_saw", [](std::uint32_t&, std::uint64_t n) { return law_saw(n); },
       [](std::uint32_t&, std::uint64_t n) {
         return HarmonicPartial{1.0 / static_cast<double>(n), 0.0};
       },
       0},
      {"partial_law_square", [](std::uint32_t&, std::uint64_t n) { return law_square(n); },
       [](std::uint32_t&, std::uint64_t n) {
         return HarmonicPartial{n % 2 == 1 ? 1.0 / static_cast<double>(n) : 0.0, 0.0};
       },
       0},
      {"partial_law_triangle", [](std::uint32_t&, std::uint64_t n) { return law_triangle(n); },
       [](std::uint32_t&, std::uint64_t n) {
         const double x = static_cast<double>(n);
         if (n % 2 == 0) return HarmonicPartial{0.0, 0.0};
         return HarmonicPartial{1.0 / (x * x), n % 4 == 3 ? 0.5 : 0.0};
       },
       0},
      {"partial_law_pulse w 0.25",
       [](std::uint32_t&, std::uint64_t n) { return law_pulse(0.25, n); },
       [](std::uint32_t&, std::uint64_t n) { return recipe_pulse(0.25, n); },
       0},
      {"partial_law_pulse w 0.125",
       [](std::uint32_t&, std::uint64_t n) { return law_pulse(0.125, n); },
       [](std::uint32_t&, std::uint64_t n) { return recipe_pulse(0.125, n); },
       0},
      {"partial_law_thirds", [](std::uint32_t&, std::uint64_t n) { return law_comb(n); },
       [](std::uint32_t&, std::uint64_t n) {
         const double x = static_cast<double>(n);
         // Odd partials fall as 1/n, those leaving 2 modulo 4 get half of that, and multiples of 4
         // vanish: 5 gives 1/5, 6 gives 0.5/6 and 8 gives 0.
         const double a = n % 2 == 1 ? 1.0 / x : n % 4 == 2 ? 0.5 / x : 0.0;
         return HarmonicPartial{a, n % 3 == 0 ? 0.5 : 0.0};
       },
       0},
      {"partial_law_comb", [](std::uint32_t&, std::uint64_t n) { return law_ripple(n); },
       [](std::uint32_t&, std::uint64_t n) {
         const double x = static_cast<double>(n);
         // Maps the cosine's -1..1 to 0.4..1, so the ripple thins a partial but cannot silence it.
         const double swing = (std::cos(1.9 * x) * 0.5 + 0.5) * 0.6 + 0.4;
         return HarmonicPartial{std::pow(x, -0.7) * std::exp(-x / 45.0) * swing, 0.0};
       },
       0},
      {"partial_law_peak12", [](std::uint32_t&, std::uint64_t n) { return law_formant(n); },
       [](std::uint32_t&, std::uint64_t n) {
         const double x = static_cast<double>(n);
         const double q = (x - 12.0) / 1.2;
         // The bump multiplies the 1/n slope by up to 6, reached at n = 12 where q is 0; one
         // partial further, q is 0.83 and the factor is already about 3.5.
         return HarmonicPartial{std::exp(-x / 40.0) * (1.0 / x) * (5.0 * std::exp(-(q * q)) + 1.0),
                                0.0};
       },
       0},
      {"partial_law_ripple", [](std::uint32_t&, std::uint64_t n) { return law_sine_ripple(n); },
       [](std::uint32_t&, std::uint64_t n) {
         const double x = static_cast<double>(n);
         return HarmonicPartial{std::abs(std::sin(0.9 * x)) / std::pow(x, 0.7), 0.0};
       },
       0},
      {"partial_law_band40", [](std::uint32_t&, std::uint64_t n) { return law_soft(n); },
       [](std::uint32_t&, std::uint64_t n) {
         const double x = static_cast<double>(n);
         // The drop comes between 40 and 41: partial 40 still has the full weight, partial 41 only
         // 0.3 of it.
         return HarmonicPartial{std::exp(-x / 60.0) * (n <= 40 ? 1.0 : 0.3), 0.25};
       },
       0},
      {"partial_law_fives", [](std::uint32_t&, std::uint64_t n) { return law_fifths(n); },
       [](std::uint32_t&, std::uint64_t n) {
         if (n > 40) return HarmonicPartial{0.0, 0.0};
         // Distance to the nearest multiple of five, 0 to 2, before scaling. Taking the smaller
         // side makes 39 (remainder 4) as near as 41 would be: both are 1 away.
         const double b = static_cast<double>(std::min(n % 5, 5 - n % 5)) / 0.6;
         const double x = static_cast<double>(n);
         return HarmonicPartial{(2.0 * std::exp(-(b * b)) + 1.0) * std::pow(x, -0.9), 0.0};
       },
       0},
      {"partial_law_random_tilt",
       [](std::uint32_t& state, std::uint64_t n) { return law_noise(state, n); },
       [](std::uint32_t& c, std::uint64_t n) {
         const RecipeDraw d = recipe_draw(c);
         const double x = static_cast<double>(n);
         // The draw only scales the falling curve by 0.4 up to just under 1, so no partial is lost
         // to an unlucky number.
         return HarmonicPartial{std::pow(x, -0.3) * std::exp(-x / 80.0) * (d.u * 0.6 + 0.4),
                                d.phase};
       },
       11},
      {"partial_law_random_flat",
       [](std::uint32_t& state, std::uint64_t n) { return law_random(state, n); },
       [](std::uint32_t& c, std::uint64_t) {
         // The partial number is unused, so the values depend only on the state and on how many
         // calls came before.
         const RecipeDraw d = recipe_draw(c);
         return HarmonicPartial{d.u * 0.5 + 0.5, d.phase};
       },
       29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipe_name);
    std::uint32_t law_state = c.seed;
    // Separate copies of one seed: with a shared state the recipe would draw the numbers that
    // follow the law's, and the two could not agree.
    std::uint32_t recipe_state = c.seed;
    for (std::uint64_t n = 1; n <= 200; ++n) {
      const HarmonicPartial got = c.law(law_state, n);
      const HarmonicPartial want = c.recipe(recipe_state, n);
      // Allows four ulps, since law and recipe may round differently when they order the same
      // operations differently.
      EXPECT_DOUBLE_EQ(got.amplitude, want.amplitude) << "n = " << n;
      EXPECT_DOUBLE_EQ(got.phase, want.phase) << "n = " << n;
    }
    // Catches a law that returns the right values but leaves the generator in another place, which
    // would upset whatever draws next.
    EXPECT_EQ(law_state, recipe_state);
  }
}

TEST(HarmonicLaws, PulseOfHalfWidthIsTheSquareScaled) {
  for (std::uint64_t n = 1; n <= 64; ++n) {
    const HarmonicPartial p = law_pulse(0.5, n);
    if (n % 2 == 1) {
      // At w = 0.5 the sine is 1 or -1 for odd n, leaving 2 / (pi n), the square's 1/n times 2/pi.
      // Only amplitudes are compared.
      EXPECT_NEAR(p.amplitude, law_square(n).amplitude * 2.0 / std::numbers::pi, 1e-15) << n;
    } else {
      // Only the rounding residue of sin(pi n / 2) is left.
      EXPECT_LT(p.amplitude, 1e-15) << n;
    }
  }
}

TEST(HarmonicLaws, PulseLawReadsItsWidthAtEachCall) {
  PulseLaw law{0.25};
  const HarmonicPartial quarter = law(3);
  law.width = 0.125;
  const HarmonicPartial eighth = law(3);
  law.width = 0.25;
  // Going back to the first width must reproduce the first result, which shows that nothing is
  // remembered from the call in between.
  const HarmonicPartial again = law(3);

  EXPECT_EQ(quarter.amplitude, law_pulse(0.25, 3).amplitude);
  EXPECT_EQ(quarter.phase, -0.5);
  EXPECT_EQ(eighth.amplitude, law_pulse(0.125, 3).amplitude);
  EXPECT_NE(eighth.amplitude, quarter.amplitude);
  // 3 * 0.125 = 0.375 turns, and the sine of 0.375 pi is positive, so no half turn is added.
  EXPECT_EQ(eighth.phase, 0.25 - 0.375);
  EXPECT_EQ(again.amplitude, quarter.amplitude);
  EXPECT_EQ(again.phase, quarter.phase);
}

TEST(HarmonicLaws, RandomLawsDrawAFixedSequenceAndAdvanceTheirState) {
  struct Step {
    double amplitude;
    double phase;
    std::uint32_t state;
  };
  // From state 0 the first draw is (1013904223 >> 8) / 2^24.
  const Step flat_from_0[] = {
      {0.5 + 0.5 * (3960563.0 * 0x1p-24), 4673577.0 * 0x1p-24, 1196435762u},
      {0.5 + 0.5 * (13749494.0 * 0x1p-24), 11204947.0 * 0x1p-24, 2868466484u},
      {0.5 + 0.5 * (6443749.0 * 0x1p-24), 10432198.0 * 0x1p-24, 2670642822u},
  };
  RandomLaw flat{0};
  for (std::uint64_t n = 1; n <= 3; ++n) {
    const HarmonicPartial p = flat(n);
    const Step& want = flat_from_0[n - 1];
    // A 24-bit fraction, halved and added to 0.5, fits a double exactly, so equality is fair here;
    // the tilted law below goes through pow and exp and needs the tolerance.
    EXPECT_EQ(p.amplitude, want.amplitude) << n;
    EXPECT_EQ(p.phase, want.phase) << n;
    EXPECT_EQ(flat.state, want.state) << n;
  }
  EXPECT_NEAR(flat_from_0[0].amplitude, 0.61803397536277770996, 1e-15);

  // The tilted law from the wave bank's seed: the same draws shape a
  // falling spectrum.
  const Step tilt_from_11[] = {
      {0.53743845294111521826, 4635684.0 * 0x1p-24, 1186735221u},
      {0.48387033836027705846, 1259078.0 * 0x1p-24, 322324079u},
      {0.57437684292400209556, 14204044.0 * 0x1p-24, 3636235385u},
  };
  NoiseLaw tilt{11};
  for (std::uint64_t n = 1; n <= 3; ++n) {
    const HarmonicPartial p = tilt(n);
    const Step& want = tilt_from_11[n - 1];
    expect_amplitude(p.amplitude, want.amplitude, n);
    EXPECT_EQ(p.phase, want.phase) << n;
    EXPECT_EQ(tilt.state, want.state) << n;
  }

  // The state wraps modulo 2^32, and a call moves it on by two steps of the
  // generator its first draw uses.
  std::uint32_t state = 0xFFFFFFFFu;
  // The all-ones state acts as -1, so the first step is 1013904223 - 1664525 = 1012239698, the
  // number expected below.
  const HarmonicPartial top = law_random(state, 1);
  EXPECT_EQ(top.amplitude, 0.5 + 0.5 * (static_cast<double>(1012239698u >> 8) * 0x1p-24));
  EXPECT_EQ(state, 806866057u);
  for (const std::uint32_t x : {0u, 1u, 29u, 0x80000000u, 0xDEADBEEFu}) {
    const std::uint32_t one = x * 1664525u + 1013904223u;
    std::uint32_t s = x;
    const HarmonicPartial p = law_random(s, 5);
    // Checks the single stored update against two plain steps, for states that wrap as well as for
    // small ones.
    EXPECT_EQ(s, one * 1664525u + 1013904223u) << x;
    EXPECT_EQ(p.amplitude, 0.5 + 0.5 * (static_cast<double>(one >> 8) * 0x1p-24)) << x;
  }
}

TEST(HarmonicLaws, EdgePartialNumbers) {
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  // 2^53 + 1 is odd, but its nearest double is even: parity comes from n.
  constexpr std::uint64_t kPastDouble = (std::uint64_t{1} << 53) + 1;
  // Rounds up to 2^64, as the same conversion inside a law would, so the expected quotients below
  // carry the same rounding.
  const double top = static_cast<double>(kTop);

  EXPECT_EQ(law_saw(kTop).amplitude, 1.0 / top);
  EXPECT_EQ(law_square(kTop).amplitude, 1.0 / top);
  EXPECT_GT(law_square(kPastDouble).amplitude, 0.0);
  EXPECT_EQ(law_square(kPastDouble + 1).amplitude, 0.0);
  // 2^64 - 1 leaves 3 modulo 4 and is a multiple of 3.
  EXPECT_EQ(law_triangle(kTop).amplitude, 1.0 / (top * top));
  EXPECT_EQ(law_triangle(kTop).phase, 0.5);
  EXPECT_EQ(law_comb(kTop).amplitude, 1.0 / top);
  EXPECT_EQ(law_comb(kTop).phase, 0.5);
  EXPECT_EQ(law_fifths(kTop).amplitude, 0.0);
  // Here exp(-n / 40) underflows to zero, as exp(-n / 60) does for the next law; the result is an
  // exact 0, not a tiny number.
  EXPECT_EQ(law_formant(kTop).amplitude, 0.0);
  EXPECT_EQ(law_soft(kTop).amplitude, 0.0);

  const Law every_plain_law[] = {law_saw,     law_square,      law_triangle, pulse_quarter,
                                 law_comb,    law_ripple,      law_formant,  law_sine_ripple,
                                 law_soft,    law_fifths};
  // The rippling and pulse laws have no handy exact value this far out, so the loop asks only for
  // finite results and an amplitude that is not negative.
  for (const Law law : every_plain_law) {
    const HarmonicPartial far = law(kTop);
    EXPECT_TRUE(std::isfinite(far.amplitude) && far.amplitude >= 0.0);
    EXPECT_TRUE(std::isfinite(far.phase));
    // There is no partial 0; the formulas alone would give an infinity there.
    EXPECT_EQ(law(0).amplitude, 0.0);
  }
  std::uint32_t state = 7;
  EXPECT_EQ(law_noise(state, 0).amplitude, 0.0);
  // A silent partial 0 still uses up its draw, so a loop that starts at 0 gives partial 1
  // different numbers from one that starts at 1.
  EXPECT_EQ(state, 7u * 389569705u + 1196435762u);
  EXPECT_EQ(law_random(state, 0).amplitude, 0.0);
  NoiseLaw far_noise{3};
  const HarmonicPartial far = far_noise(kTop);
  EXPECT_EQ(far.amplitude, 0.0);
  // The decay has taken the amplitude to 0, but the phase is still drawn and must stay within one
  // turn.
  EXPECT_GE(far.phase, 0.0);
  EXPECT_LT(far.phase, 1.0);
}

}  // namespace
}  // namespace engine
