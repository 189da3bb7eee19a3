/*
 * Wave recipes are checked first as lists of partials, then as finished sample tables.
 * vector_wave_spectrum turns a code into 200 amplitudes and phases, vector_build_wave sums such a
 * list into tables of falling partial count, and vector_wave_bank holds the scaled result for all
 * 32 codes. The expected spectra are computed here from formulas, so a changed constant in a
 * recipe shows up as a mismatch at a numbered partial. The bank tests then cover loudness, the
 * closing sample of each table and repeatable builds.
 */
#include "engine/src/models/vector/vector_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

constexpr double kPi = std::numbers::pi;

struct VectorLawCase {
  std::size_t code;
  std::function<Harmonic(double)> formula;  // partial n's amplitude and phase
};

// The catalogue's laws, written out from their formulas.
TEST(VectorWaveSpectrum, LawWavesFollowTheirFormulas) {
  const auto odd = [](double n) { return std::fmod(n, 2.0) == 1.0; };
  const VectorLawCase cases[] = {
      {1, [&](double n) {
         // Phases are in cycles, so 0.5 flips the sign: partial 3 has amplitude 1/9 upside down,
         // partial 5 has 1/25 upright.
         return odd(n) ? Harmonic{1.0 / (n * n), std::fmod(n, 4.0) == 3.0 ? 0.5 : 0.0} : Harmonic{};
       }},
      {2, [](double n) { return Harmonic{1.0 / n, 0.0}; }},
      {3, [&](double n) { return odd(n) ? Harmonic{1.0 / n, 0.0} : Harmonic{}; }},
      {4, [](double n) {
         // Amplitudes stay positive and a negative s becomes half a cycle of phase. For n = 5, s
         // is -0.707, giving amplitude 0.090 and phase 0.25 - 1.25 + 0.5 = -0.5, which is compared
         // without wrapping. Where n is a multiple of 4, s is mere rounding residue, yet its sign
         // still decides the phase.
         const double s = std::sin(kPi * n * 0.25);
         return Harmonic{2.0 * std::abs(s) / (kPi * n), 0.25 - n * 0.25 + (s < 0.0 ? 0.5 : 0.0)};
       }},
      {20, [](double n) {
         return Harmonic{std::pow(n, -0.7) * std::exp(-n / 45.0) * (0.4 + 0.6 * (0.5 + 0.5 * std::cos(1.9 * n))),
                         0.0};
       }},
      {21, [&](double n) {
         // Multiples of 4 drop out and the other even partials get half weight; each third partial
         // is inverted. Partial 6 therefore has 0.5 / 6 = 0.083 at phase 0.5.
         const double m = std::fmod(n, 4.0);
         const double a = odd(n) ? 1.0 / n : (m == 2.0 ? 0.5 / n : 0.0);
         return Harmonic{a, std::fmod(n, 3.0) == 0.0 ? 0.5 : 0.0};
       }},
      {23, [](double n) {
         // A narrow bump centred on partial 12, where c is 0 and the last factor reaches 6.
         const double c = (n - 12.0) / 1.2;
         return Harmonic{std::exp(-n / 40.0) * (1.0 / n) * (1.0 + 5.0 * std::exp(-(c * c))), 0.0};
       }},
      {24, [](double n) { return Harmonic{std::abs(std::sin(0.9 * n)) / std::pow(n, 0.7), 0.0}; }},
      {26, [](double n) { return Harmonic{std::exp(-n / 60.0) * (n <= 40.0 ? 1.0 : 0.3), 0.25}; }},
      {31, [](double n) {
         if (n > 40.0) return Harmonic{};
         // The smaller of m and 5 - m is the distance to the nearest multiple of 5. Partial 10 is
         // at distance 0 and gets the factor 3, while partial 12 at distance 2 gets practically 1.
         const double m = std::fmod(n, 5.0);
         const double b = std::min(m, 5.0 - m) / 0.6;
         return Harmonic{std::pow(n, -0.9) * (1.0 + 2.0 * std::exp(-(b * b))), 0.0};
       }},
  };
  for (const VectorLawCase& c : cases) {
    const std::vector<Harmonic> spectrum = vector_wave_spectrum(c.code);
    ASSERT_EQ(spectrum.size(), 200u) << c.code;
    for (std::size_t n = 1; n <= 200; ++n) {
      const Harmonic want = c.formula(static_cast<double>(n));
      EXPECT_NEAR(spectrum[n - 1].amplitude, want.amplitude, 1e-12) << c.code << " partial " << n;
      EXPECT_NEAR(spectrum[n - 1].phase, want.phase, 1e-12) << c.code << " partial " << n;
    }
  }
}

// The random laws: u from one step of the first generator, the state then
// moved by the second, the phase read from the new state.
TEST(VectorWaveSpectrum, RandomLawsDrawFromTheirSeeds) {
  // The two seeds differ as well as the laws: code 28 falls with n, code 29 stays between 0.5 and
  // 1 at each partial.
  for (const auto& [code, seed, tilt] : {std::tuple{28u, 11u, true}, std::tuple{29u, 29u, false}}) {
    const std::vector<Harmonic> spectrum = vector_wave_spectrum(code);
    std::uint32_t state = seed;
    for (std::size_t n = 1; n <= 200; ++n) {
      // The products wrap modulo 2^32 by design of the generator, and the top 24 bits become a
      // fraction in [0, 1).
      const double u = static_cast<double>((state * 1664525u + 1013904223u) >> 8) * 0x1p-24;
      // This step equals two steps of the one above, so u and the phase are successive draws of a
      // single sequence: draws 1 and 2 for partial 1, draws 3 and 4 for partial 2. Moving the
      // state by one step instead would reuse each phase as the next u.
      state = state * 389569705u + 1196435762u;
      const double phase = static_cast<double>(state >> 8) * 0x1p-24;
      const double nd = static_cast<double>(n);
      const double amplitude =
          tilt ? std::pow(nd, -0.3) * std::exp(-nd / 80.0) * (0.4 + 0.6 * u) : 0.5 + 0.5 * u;
      EXPECT_NEAR(spectrum[n - 1].amplitude, amplitude, 1e-12) << code << " partial " << n;
      EXPECT_NEAR(spectrum[n - 1].phase, phase, 1e-12) << code << " partial " << n;
    }
  }
}

TEST(VectorWaveSpectrum, ExplicitFormantAndStaircaseRecipes) {
  // An explicit list: the listed partials alone.
  const std::vector<Harmonic> organ = vector_wave_spectrum(7);
  // Index 1 is partial 2, since the list starts at partial 1; partial 5 is not in the recipe and
  // partial 12 is.
  EXPECT_DOUBLE_EQ(organ[1].amplitude, 0.9);
  EXPECT_DOUBLE_EQ(organ[4].amplitude, 0.0);
  EXPECT_DOUBLE_EQ(organ[11].amplitude, 0.12);
  // Formant 6: p 0.9, e 0.3, tau 60, one formant (8, 2.5, 1.6), phase 0.
  const std::vector<Harmonic> reed = vector_wave_spectrum(6);
  for (const double n : {1.0, 2.0, 8.0, 9.0}) {
    const double d = (n - 8.0) / 2.5;
    // The 0.3 weighs the even partials. At n = 8 the bump is at its top, so the last factor is
    // 2.6.
    const double want = (std::fmod(n, 2.0) == 1.0 ? 1.0 : 0.3) * std::pow(n, -0.9) * std::exp(-n / 60.0) *
                        (1.0 + 1.6 * std::exp(-(d * d)));
    EXPECT_NEAR(reed[static_cast<std::size_t>(n) - 1].amplitude, want, 1e-12) << n;
    EXPECT_EQ(reed[static_cast<std::size_t>(n) - 1].phase, 0.0);
  }
  // Formant 13 spreads its phases by 0.15 from seed 7.
  const std::uint32_t first = 7u * 1664525u + 1013904223u;
  // The first draw is about 0.2388, which makes the phase about 0.0358.
  EXPECT_NEAR(vector_wave_spectrum(13)[0].phase, 0.15 * static_cast<double>(first >> 8) * 0x1p-24, 1e-15);
  // The staircase's partials rebuild its eight steps.
  const VectorWave stairs = vector_build_wave(vector_wave_spectrum(30));
  const WaveTable& full = stairs[0];
  // Each step spans 1024 / 8 = 128 samples. Reading at 64, 192 and 320 hits the middle of the
  // first three steps, away from the ripple a limited number of partials leaves at the edges.
  EXPECT_LT(full[64], full[64 + 128]);
  EXPECT_LT(full[64 + 128], full[64 + 256]);
}

double vector_rms(const WaveTable& table) {
  double e = 0.0;
  // Stops before the extra last sample, which repeats the first and would otherwise be counted
  // twice.
  for (std::size_t i = 0; i < kCycleLength; ++i) e += static_cast<double>(table[i]) * table[i];
  return std::sqrt(e / static_cast<double>(kCycleLength));
}

double vector_peak(const WaveTable& table) {
  double p = 0.0;
  for (std::size_t i = 0; i < kCycleLength; ++i) p = std::max(p, std::abs(static_cast<double>(table[i])));
  return p;
}

TEST(VectorWaveBank, ScaledByRmsUnlessThePeakPassesNineTenths) {
  const VectorWaveBank& bank = vector_wave_bank();
  // The sine: RMS 0.45, peak 0.45 x sqrt 2.
  EXPECT_NEAR(vector_rms(bank.waves[0][0]), 0.45, 1e-6);
  EXPECT_NEAR(vector_peak(bank.waves[0][0]), 0.636, 1e-3);
  // A single partial survives in all levels, and they share one scale, so the tables are
  // identical.
  for (std::size_t level = 1; level < kVectorWaveLevels; ++level) {
    EXPECT_EQ(bank.waves[0][level], bank.waves[0][0]) << level;
  }
  // The square keeps its RMS; the 12.5 % pulse is held by its peak.
  EXPECT_NEAR(vector_rms(bank.waves[3][0]), 0.45, 1e-6);
  EXPECT_LT(vector_peak(bank.waves[3][0]), 0.9);
  // An ideal 12.5 % pulse without its mean swings between 0.875 and -0.125 with RMS 0.331. At RMS
  // 0.45 it would peak near 1.19, so the peak limit takes over.
  EXPECT_NEAR(vector_peak(bank.waves[5][0]), 0.9, 1e-6);
  EXPECT_LT(vector_rms(bank.waves[5][0]), 0.45);
}

TEST(VectorWaveBank, LevelsDropPartialsAndCloseTheCycle) {
  const VectorWaveBank& bank = vector_wave_bank();
  for (std::size_t code = 0; code < kVectorWaveCount; ++code) {
    const VectorWave& wave = bank.waves[code];
    for (std::size_t level = 0; level < kVectorWaveLevels; ++level) {
      // The repeated first sample lets a reader blend sample i with i + 1 at the end of the cycle
      // without wrapping the index.
      EXPECT_EQ(wave[level][kCycleLength], wave[level][0]) << code << " level " << level;
      for (const float x : wave[level]) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F) << code;
    }
  }
  // The last level of the bell (partial 1 at 0.4) is one sine at 0.4 times
  // the wave's scale, which the full table's second-partial peak sets.
  const VectorWave& wave = bank.waves[14];
  // Sample 256 is a quarter cycle in, where the sine is 1, so dividing by 0.4 leaves the scale.
  // The loop then tests the shape at other samples.
  const double scale = static_cast<double>(wave[7][256]) / (0.4 * std::sin(2.0 * kPi * 0.25));
  for (std::size_t i = 0; i < kCycleLength; i += 37) {
    EXPECT_NEAR(wave[7][i], 0.4 * scale * std::sin(2.0 * kPi * static_cast<double>(i) / 1024.0), 1e-6) << i;
  }
  // Were each level scaled afresh, the last one would come back up to full loudness and this would
  // fail.
  EXPECT_LT(vector_rms(wave[7]), 0.5 * vector_rms(wave[0]));
}

TEST(VectorWaveBank, TheSameOnEveryBuild) {
  // Code 29 draws random numbers, so equal floats also show that the seed starts anew for each
  // build.
  const VectorWave again = vector_build_wave(vector_wave_spectrum(29));
  EXPECT_EQ(again, vector_wave_bank().waves[29]);
  // 32 waves of eight levels of 1,025 floats.
  EXPECT_EQ(sizeof(VectorWaveBank), 32u * 8u * 1025u * sizeof(float));
}

}  // namespace
}  // namespace engine
