/*
 * Checks the voice filters in two ways: by the coefficients a design writes, and by the samples
 * the ticks return. Coefficient tests compare an out-of-range setting with the in-range one it
 * should equal, or evaluate the transfer function at chosen frequencies. Sample tests run a filter
 * record through many ticks, since the memory lives in that record and the cutoff, Q and rate are
 * passed anew with each sample. Most comparisons of equivalent settings are exact, because both
 * sides should go through the same arithmetic.
 */
#include "engine/src/dsp/voice_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/src/tests/non_finite.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

using test::kNaN;
using test::kInf;

// Starts from a value-initialised section, so the result holds new coefficients and zero memory.
VoiceBiquad designed(double cutoff, double q, double rate, std::uint64_t mode) {
  VoiceBiquad s;
  biquad_design(s, cutoff, q, rate, mode);
  return s;
}

// Leaves x1, x2, y1 and y2 out, so a section that has already run can be compared with one just
// designed.
void expect_same_coefficients(const VoiceBiquad& a, const VoiceBiquad& b) {
  EXPECT_EQ(a.b0, b.b0);
  EXPECT_EQ(a.b1, b.b1);
  EXPECT_EQ(a.b2, b.b2);
  EXPECT_EQ(a.a1, b.a1);
  EXPECT_EQ(a.a2, b.a2);
}

// Evaluates the transfer function at z = e^(jw), with w in radians per sample: 0 is DC and pi is
// Nyquist. The denominator starts at 1.0 because the stored coefficients are already divided by
// a0.
std::complex<double> response(const VoiceBiquad& s, double w) {
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
}

bool all_finite(const VoiceBiquad& s) {
  return std::isfinite(s.b0) && std::isfinite(s.b1) && std::isfinite(s.b2) && std::isfinite(s.a1) &&
         std::isfinite(s.a2);
}

TEST(BiquadDesign, CutoffQAndModeAreHeldToTheirRanges) {
  struct Case {
    double cutoff, q, rate;
    std::uint64_t mode;
    double same_cutoff, same_q;
    std::uint64_t same_mode;
  };
  // The same_ columns give the in-range setting that must yield identical coefficients. The upper
  // cutoff limit is 0.45 x rate: 19,845 at 44,100 and 21,600 at 48,000. The last row takes the
  // largest code, which must still reduce modulo 3.
  const Case cases[] = {
      {0.0, 0.7, 44100.0, 0, 1.0, 0.7, 0},
      {-300.0, 0.7, 44100.0, 2, 1.0, 0.7, 2},
      {30000.0, 0.7, 44100.0, 0, 19845.0, 0.7, 0},
      {1e9, 2.0, 48000.0, 1, 21600.0, 2.0, 1},
      {1000.0, 0.1, 44100.0, 0, 1000.0, 0.5, 0},
      {1000.0, 20.0, 44100.0, 1, 1000.0, 8.0, 1},
      {1000.0, -1.0, 44100.0, 2, 1000.0, 0.5, 2},
      {500.0, 1.0, 44100.0, 3, 500.0, 1.0, 0},
      {500.0, 1.0, 44100.0, 4, 500.0, 1.0, 1},
      {500.0, 1.0, 44100.0, 5, 500.0, 1.0, 2},
      {500.0, 1.0, 44100.0, UINT64_MAX, 500.0, 1.0, UINT64_MAX % 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " q " << c.q << " mode " << c.mode);
    expect_same_coefficients(designed(c.cutoff, c.q, c.rate, c.mode),
                             designed(c.same_cutoff, c.same_q, c.rate, c.same_mode));
  }
  // The modes differ from one another.
  EXPECT_NE(designed(500.0, 1.0, 44100.0, 0).b0, designed(500.0, 1.0, 44100.0, 1).b0);
  EXPECT_NE(designed(500.0, 1.0, 44100.0, 0).b0, designed(500.0, 1.0, 44100.0, 2).b0);
}

TEST(BiquadDesign, UnityGainAtTheModesPassbandWhateverTheQ) {
  const double rate = 44100.0;
  for (const double q : {0.5, 0.70710678, 2.0, 8.0}) {
    for (const double f : {1.0, 40.0, 1000.0, 12000.0, 19845.0}) {
      SCOPED_TRACE(testing::Message() << "q " << q << " f " << f);
      const double w0 = 2.0 * std::numbers::pi * f / rate;
      // At 1 Hz the normalised poles sit so close to DC that evaluating
      // the response there loses digits.
      const double dc_tolerance = f < 10.0 ? 1e-7 : 1e-9;
      EXPECT_NEAR(std::abs(response(designed(f, q, rate, kBiquadLowPass), 0.0)), 1.0, dc_tolerance);
      EXPECT_NEAR(std::abs(response(designed(f, q, rate, kBiquadHighPass), std::numbers::pi)), 1.0, 1e-9);
      // The band-pass peaks at its centre w0, where the numerator alpha x (1 - z^-2) equals the
      // denominator, so the gain is 1 at any Q.
      EXPECT_NEAR(std::abs(response(designed(f, q, rate, kBiquadBandPass), w0)), 1.0, 1e-9);
      // The stop bands really stop: the high-pass at DC, the low-pass at
      // Nyquist, the band-pass at both.
      EXPECT_NEAR(std::abs(response(designed(f, q, rate, kBiquadHighPass), 0.0)), 0.0, 1e-9);
      EXPECT_NEAR(std::abs(response(designed(f, q, rate, kBiquadLowPass), std::numbers::pi)), 0.0, 1e-9);
      EXPECT_NEAR(std::abs(response(designed(f, q, rate, kBiquadBandPass), 0.0)), 0.0, 1e-9);
    }
  }
}

// biquad_pair_tick redesigns its sections on each sample, so a design that touched the memory
// would wipe out the filter's past between samples.
TEST(BiquadDesign, LeavesTheMemoryAlone) {
  VoiceBiquad s{.x1 = 0.1, .x2 = 0.2, .y1 = 0.3, .y2 = 0.4};
  biquad_design(s, 800.0, 1.0, 44100.0, 0);
  EXPECT_EQ(s.x1, 0.1);
  EXPECT_EQ(s.x2, 0.2);
  EXPECT_EQ(s.y1, 0.3);
  EXPECT_EQ(s.y2, 0.4);
}

// The clamp passes NaN through because the value is the first argument of both std::max and
// std::min, which return that argument when the comparison is false.
TEST(BiquadDesign, NaNCutoffStaysNaN) {
  const VoiceBiquad s = designed(kNaN, 1.0, 44100.0, 0);
  EXPECT_TRUE(std::isnan(s.b0));
  EXPECT_TRUE(std::isnan(s.a1));
}

TEST(BiquadDesign, RatesTooLowForTheCutoffRangeStillDesignAStableFilter) {
  // Unusable rates are the fallback rate.
  for (const double rate : {0.0, -48000.0, kNaN, kInf}) {
    SCOPED_TRACE(rate);
    expect_same_coefficients(designed(700.0, 1.0, rate, 0), designed(700.0, 1.0, 44100.0, 0));
  }
  // A positive rate so low that 0.45 x rate is below the 1 Hz floor: the
  // cutoff stays below Nyquist and the poles inside the unit circle.
  for (const double rate : {1.0, 2.0, 1e-3}) {
    // At rate 1 the upper bound is 0.45, under the floor of 1. The floor is applied first and the
    // upper bound last, so the cutoff ends at 0.45 and w0 at 0.9 pi, still below Nyquist.
    for (const std::uint64_t mode : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << " mode " << mode);
      const VoiceBiquad s = designed(440.0, 1.0, rate, mode);
      EXPECT_TRUE(all_finite(s));
      // Together these two bounds are the stability condition for a second-order section: both
      // poles lie inside the unit circle exactly when |a2| < 1 and |a1| < 1 + a2.
      EXPECT_LT(std::fabs(s.a2), 1.0);
      EXPECT_LT(std::fabs(s.a1), 1.0 + s.a2);
    }
  }
}

struct PairQCase {
  double resonance;
  double q;
};

TEST(BiquadPairTick, QFollowsTheResonance) {
  const double base = 0.70710678;
  // Finite resonances are clamped to 0..1 and used as an exponent, so 0.5 gives 0.7071 x
  // sqrt(5.657), about 1.68. Positive infinity falls back to the base Q instead of clamping to the
  // top one.
  const PairQCase cases[] = {
      {0.0, base},  {-1.0, base},        {kNaN, base},
      {kInf, base}, {-kInf, base},       {1.0, base * 5.65685425898476},
      {2.0, base * 5.65685425898476},    {0.5, base * std::pow(5.65685425898476, 0.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resonance);
    VoiceBiquadPair pair;
    (void)biquad_pair_tick(pair, 0.25, 1200.0, c.resonance, 44100.0);
    const VoiceBiquad expected = designed(1200.0, c.q, 44100.0, 0);
    expect_same_coefficients(pair.first, expected);
    expect_same_coefficients(pair.second, expected);
  }
  EXPECT_NEAR(base * 5.65685425898476, 4.0, 1e-7);
}

TEST(BiquadPairTick, RunsTheSectionsInSeriesInThePairsMode) {
  for (const std::uint64_t mode : {0, 1, 2, 5}) {
    SCOPED_TRACE(mode);
    VoiceBiquadPair pair;
    pair.mode = mode;
    // The same sections by hand, Direct Form I.
    const VoiceBiquad c = designed(2500.0, 0.70710678 * std::pow(5.65685425898476, 0.3), 48000.0, mode);
    // y1 and y2 serve twice, as the first section's past outputs and as the second section's past
    // inputs, so six values cover both sections.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    for (int n = 0; n < 64; ++n) {
      // A unit impulse, then -0.5 on each fifth sample, so the memory is excited again while the
      // filter still rings.
      const double x = n == 0 ? 1.0 : (n % 5 == 0 ? -0.5 : 0.0);
      const BiquadPairOutput out = biquad_pair_tick(pair, x, 2500.0, 0.3, 48000.0);
      const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
      const double z = c.b0 * y + c.b1 * y1 + c.b2 * y2 - c.a1 * z1 - c.a2 * z2;
      // The history moves only after both y and z are computed, since z still needs the old y1 and
      // y2. Within each pair the older value is written first, or it would be lost.
      x2 = x1, x1 = x, z2 = z1, z1 = z, y2 = y1, y1 = y;
      ASSERT_EQ(out.two_pole, y) << n;
      ASSERT_EQ(out.four_pole, z) << n;
    }
  }
}

TEST(BiquadPairTick, LowPassPassesASteadyLevelAndFollowsAMovingCutoff) {
  // With input and output both steady at 0.8, a section with unity gain at DC returns 0.8 whatever
  // its cutoff. That is why Direct Form I, which stores plain past inputs and outputs, can settle
  // while the coefficients keep moving between 100 and 500 Hz.
  VoiceBiquadPair pair;
  double out = 0.0;
  for (int n = 0; n < 20000; ++n) {
    // The cutoff sweeps every sample; the level still settles at the input.
    const double cutoff = 300.0 + 200.0 * std::sin(n * 0.01);
    out = biquad_pair_tick(pair, 0.8, cutoff, 1.0, 44100.0).four_pole;
  }
  EXPECT_NEAR(out, 0.8, 1e-6);
}

TEST(VoiceFilters, SilenceStaysExactlyZero) {
  VoiceBiquadPair pair;
  VoiceSvf svf;
  // Cutoff, Q and morph sweep most of their ranges at different periods. With zero input and zero
  // memory each term is a product with zero, so exact equality holds, and any constant added
  // inside a filter would show.
  for (int n = 0; n < 2000; ++n) {
    const double cutoff = 20.0 + 19000.0 * (n % 97) / 97.0;
    const double r = (n % 11) / 10.0;
    const BiquadPairOutput out = biquad_pair_tick(pair, 0.0, cutoff, r, 44100.0);
    ASSERT_EQ(out.four_pole, 0.0);
    ASSERT_EQ(out.two_pole, 0.0);
    ASSERT_EQ(svf_morph_tick(svf, 0.0, cutoff, 0.5 + r * 9.5, r, 44100.0), 0.0);
  }
  EXPECT_EQ(pair.second.y1, 0.0);
  EXPECT_EQ(svf.ic1, 0.0);
  EXPECT_EQ(svf.ic2, 0.0);
}

// The filter's output for a fixed input over n samples.
std::vector<double> svf_run(double cutoff, double q, double morph, double rate, int n = 300) {
  // A fresh state for each run makes two runs comparable sample by sample. The sine with a click
  // on each thirteenth sample gives the filter both steady and abrupt input.
  VoiceSvf s;
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    const double x = std::sin(i * 0.37) + (i % 13 == 0 ? 0.8 : 0.0);
    out.push_back(svf_morph_tick(s, x, cutoff, q, morph, rate));
  }
  return out;
}

TEST(SvfMorphTick, MorphCrossfadesLowNotchAndHigh) {
  const double f = 1500.0;
  const double q = 2.0;
  const double rate = 44100.0;
  const auto low = svf_run(f, q, 0.0, rate);
  const auto notch = svf_run(f, q, 0.5, rate);
  const auto high = svf_run(f, q, 1.0, rate);
  const auto quarter = svf_run(f, q, 0.25, rate);
  const auto three_quarters = svf_run(f, q, 0.75, rate);
  for (std::size_t i = 0; i < low.size(); ++i) {
    // At morph 0.25 the weights are 2 x 0.25 = 0.5 for the notch and 0.5 for the low-pass; at 0.75
    // the high-pass and notch share equally. Separate runs can be mixed this way because the morph
    // never enters the integrator memory.
    EXPECT_DOUBLE_EQ(quarter[i], 0.5 * notch[i] + 0.5 * low[i]) << i;
    EXPECT_DOUBLE_EQ(three_quarters[i], 0.5 * high[i] + 0.5 * notch[i]) << i;
    // The notch is the sum of the low-pass and high-pass outputs.
    EXPECT_NEAR(notch[i], low[i] + high[i], 1e-12) << i;
  }
  EXPECT_EQ(svf_run(f, q, -3.0, rate), low);
  EXPECT_EQ(svf_run(f, q, kNaN, rate), low);
  // Infinity is caught by the finite check before the clamp, so it gives the low-pass, while the
  // finite 7.0 clamps to the high-pass.
  EXPECT_EQ(svf_run(f, q, kInf, rate), low);
  EXPECT_EQ(svf_run(f, q, 7.0, rate), high);
}

TEST(SvfMorphTick, CutoffAndQAreHeldToTheirRanges) {
  EXPECT_EQ(svf_run(0.0, 1.0, 0.3, 44100.0), svf_run(5.0, 1.0, 0.3, 44100.0));
  EXPECT_EQ(svf_run(30000.0, 1.0, 0.3, 44100.0), svf_run(19845.0, 1.0, 0.3, 44100.0));
  EXPECT_EQ(svf_run(900.0, 0.1, 0.3, 44100.0), svf_run(900.0, 0.5, 0.3, 44100.0));
  EXPECT_EQ(svf_run(900.0, 20.0, 0.3, 44100.0), svf_run(900.0, 10.0, 0.3, 44100.0));
  // Q goes up to 10 here, not 8 as in biquad_design, so 8 and 10 must still sound different.
  EXPECT_NE(svf_run(900.0, 8.0, 0.3, 44100.0), svf_run(900.0, 10.0, 0.3, 44100.0));
  EXPECT_EQ(svf_run(900.0, 1.0, 0.3, kNaN), svf_run(900.0, 1.0, 0.3, 44100.0));
}

TEST(SvfMorphTick, RespondsAsLowNotchAndHighPass) {
  const double rate = 48000.0;
  const double f = 1000.0;
  // Peak level of a sine through the filter once it has settled.
  const auto level = [&](double tone, double morph) {
    VoiceSvf s;
    double peak = 0.0;
    for (int i = 0; i < 20000; ++i) {
      const double y = svf_morph_tick(s, std::sin(2.0 * std::numbers::pi * tone * i / rate), f, 0.70710678,
                                      morph, rate);
      // The first 10,000 samples are ignored so that the start-up transient does not count as the
      // peak.
      if (i > 10000) peak = std::max(peak, std::fabs(y));
    }
    return peak;
  };
  EXPECT_NEAR(level(50.0, 0.0), 1.0, 0.01);
  EXPECT_LT(level(12000.0, 0.0), 0.02);
  EXPECT_LT(level(50.0, 1.0), 0.01);
  EXPECT_NEAR(level(12000.0, 1.0), 1.0, 0.02);
  // At the cutoff the low-pass and high-pass outputs are equal and opposite, so their sum, the
  // notch, nearly vanishes.
  EXPECT_LT(level(f, 0.5), 0.01);
  EXPECT_NEAR(level(50.0, 0.5), 1.0, 0.01);
}

TEST(SvfMorphTick, RatesTooLowForTheCutoffRangeStayFinite) {
  // At rate 10 the upper bound of 4.5 Hz wins over the 5 Hz floor. The tangent's argument is then
  // 0.45 pi, short of the pole at pi / 2, so g stays finite.
  for (const double rate : {10.0, 3.0, 0.5}) {
    SCOPED_TRACE(rate);
    for (const double y : svf_run(1000.0, 1.0, 0.2, rate)) ASSERT_TRUE(std::isfinite(y));
  }
}

TEST(VoiceFilters, NoSampleAllocates) {
  VoiceBiquadPair pair;
  VoiceSvf svf;
  VoiceBiquad section;
  double sink = 0.0;
  const test::CountedHeapCalls heap;
  for (int n = 0; n < 256; ++n) {
    const double x = (n % 7) * 0.1;
    sink += biquad_pair_tick(pair, x, 300.0 + n, 0.4, 48000.0).four_pole;
    sink += svf_morph_tick(svf, x, 300.0 + n, 1.5, 0.6, 48000.0);
    // Passing n as the mode runs through all three designs, since codes are taken modulo 3.
    biquad_design(section, 300.0 + n, 1.0, 48000.0, static_cast<std::uint64_t>(n));
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_TRUE(std::isfinite(sink + section.b0));
}

}  // namespace
}  // namespace engine
