/*
 * Builds the bank of single-cycle waves that the voices read. Each wave code maps to a harmonic
 * spectrum, written out as a list, computed by a law or recipe, or analysed from a drawn cycle.
 * The spectrum is summed into one full cycle to measure its loudness and peak, and the gain found
 * there goes into a set of tables with different numbers of partials. The whole bank is made once
 * per process and then shared read-only, so the cost falls on the first caller.
 */
#include "engine/src/models/vector/vector_tables.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>

#include "common/once.h"
#include "engine/src/dsp/harmonic_laws.h"

namespace engine {
namespace {

using VectorPartials = std::initializer_list<std::pair<std::size_t, double>>;

// Partials are numbered from 1, so {2, 0.9} lands at index 1. A number must lie in
// 1..kVectorFullHarmonics, since the index is not checked and 0 would wrap round.
std::vector<Harmonic> vector_explicit(VectorPartials partials) {
  std::vector<Harmonic> spectrum(kVectorFullHarmonics);
  for (const auto& [n, amplitude] : partials) spectrum[n - 1].amplitude = amplitude;
  return spectrum;
}

template <class Law>
std::vector<Harmonic> vector_law(Law&& law) {
  // The law is asked for harmonics from 1 upward, so the fundamental ends up at index 0, as in
  // vector_explicit.
  std::vector<Harmonic> spectrum;
  spectrum.reserve(kVectorFullHarmonics);
  for (std::uint64_t n = 1; n <= kVectorFullHarmonics; ++n) {
    const HarmonicPartial p = law(n);
    spectrum.push_back(Harmonic{p.amplitude, p.phase});
  }
  return spectrum;
}

std::vector<Harmonic> vector_formant(double slope, double even, double rolloff, double spread,
                                     std::uint32_t seed, std::initializer_list<FormantPeak> peaks) {
  const HarmonicRecipe recipe{.even_level = even, .slope = slope, .rolloff = rolloff, .phase_spread = spread,
                              .peaks = peaks};
  return harmonic_recipe(recipe, seed, 1, kVectorFullHarmonics);
}

// Eight steps from -1 to 1 over the cycle, analysed into its partials.
std::vector<Harmonic> vector_staircase() {
  std::vector<double> cycle(kCycleLength);
  for (std::size_t i = 0; i < kCycleLength; ++i) {
    // The integer division comes before the cast and holds the value for 128 samples: i = 300 is
    // step 2, which gives 2 / 7 * 2 - 1, about -0.429. Dividing as doubles would draw a ramp
    // instead.
    cycle[i] = static_cast<double>(i / 128) / 7.0 * 2.0 - 1.0;
  }
  return harmonic_analysis(cycle, kCycleLength, 1, kVectorFullHarmonics);
}

// A wave's index in the bank is its code, so renumbering the cases of vector_wave_spectrum moves
// sounds to other indices.
std::unique_ptr<const VectorWaveBank> vector_build_bank() {
  auto bank = std::make_unique<VectorWaveBank>();
  for (std::size_t code = 0; code < kVectorWaveCount; ++code) {
    bank->waves[code] = vector_build_wave(vector_wave_spectrum(code));
  }
  return bank;
}

}  // namespace

std::vector<Harmonic> vector_wave_spectrum(std::size_t code) {
  switch (code) {
    case 0: return vector_explicit({{1, 1.0}});
    case 1: return vector_law(law_triangle);
    case 2: return vector_law(law_saw);
    case 3: return vector_law(law_square);
    case 4: return vector_law(PulseLaw{0.25});
    case 5: return vector_law(PulseLaw{0.125});
    // The recipe waves each pass a seed of their own, 1 to 10. Changing one may alter a wave
    // wherever the recipe draws on it, so a new recipe should take an unused number.
    case 6: return vector_formant(0.9, 0.3, 60, 0, 1, {{8, 2.5, 1.6}});
    case 7:
      return vector_explicit(
          {{1, 1.0}, {2, 0.9}, {3, 0.7}, {4, 0.55}, {6, 0.4}, {8, 0.3}, {10, 0.2}, {12, 0.12}});
    case 8: return vector_formant(1.1, 0.04, 80, 0, 2, {{5, 1.5, 0.5}});
    case 9: return vector_formant(0.7, 1.0, 40, 0, 3, {{10, 3.5, 1.4}, {16, 3.0, 0.8}});
    case 10: return vector_formant(0.45, 1.0, 14, 0, 4, {{6, 3.0, 1.0}});
    case 11: return vector_formant(1.0, 0.9, 50, 0, 5, {{4, 1.2, 2.0}, {9, 1.5, 1.4}, {15, 2.0, 1.0}});
    case 12: return vector_formant(1.1, 0.8, 35, 0.9, 6, {{3, 1.0, 1.5}, {7, 2.0, 1.5}});
    case 13: return vector_formant(0.8, 1.0, 30, 0.15, 7, {});
    case 14:
      return vector_explicit({{1, 0.4}, {2, 1.0}, {3, 0.2}, {5, 0.7}, {6, 0.3}, {8, 0.5}, {9, 0.15},
                              {11, 0.35}, {14, 0.25}, {17, 0.12}});
    case 15: return vector_explicit({{1, 1.0}, {4, 0.8}, {5, 0.4}, {9, 0.5}, {12, 0.3}, {16, 0.25}, {20, 0.12}});
    case 16: return vector_explicit({{1, 1.0}, {2, 0.06}, {3, 0.05}, {4, 0.6}, {5, 0.03}, {10, 0.15}});
    case 17: return vector_formant(1.5, 0.6, 25, 0, 8, {{2, 0.8, 0.8}});
    case 18: return vector_formant(1.0, 0.9, 10, 0, 9, {});
    case 19: return vector_explicit({{1, 1.0}, {2, 0.15}, {3, 0.35}, {5, 0.06}, {7, 0.5}, {8, 0.2}});
    case 20: return vector_law(law_ripple);
    case 21: return vector_law(law_comb);
    case 22: return vector_explicit({{1, 0.35}, {3, 1.0}, {5, 0.8}, {7, 0.5}, {9, 0.3}, {11, 0.15}});
    case 23: return vector_law(law_formant);
    case 24: return vector_law(law_sine_ripple);
    case 25: return vector_formant(1.0, 0.9, 60, 0, 10, {{2, 0.8, 2.0}, {14, 1.5, 3.0}, {17, 1.5, 2.0}});
    case 26: return vector_law(law_soft);
    case 27: return vector_explicit({{1, 1.0}, {2, 0.3}, {3, 0.8}, {4, 0.2}, {6, 0.5}, {12, 0.3}, {24, 0.15}});
    case 28: return vector_law(NoiseLaw{11});
    case 29: return vector_law(RandomLaw{29});
    case 30: return vector_staircase();
    case 31: return vector_law(law_fifths);
    // An unknown code still gets a spectrum of full length rather than an empty one.
    default: return std::vector<Harmonic>(kVectorFullHarmonics);
  }
}

VectorWave vector_build_wave(std::span<const Harmonic> spectrum) {
  // Made on the first call and reused for the later waves.
  static const SineCycle sine = sine_cycle();
  std::vector<std::size_t> steps;
  steps.reserve(spectrum.size());
  // One entry per harmonic, in the spectrum's order. The full cycle and the levels take the same
  // list, so their partials line up in phase.
  for (const Harmonic& h : spectrum) steps.push_back(phase_steps(h.phase));
  const std::array<double, kCycleLength> full = additive_cycle(spectrum, kVectorFullHarmonics, steps, sine);
  double energy = 0.0;
  double peak = 0.0;
  for (const double x : full) {
    energy += x * x;
    peak = std::fmax(peak, std::abs(x));
  }
  const double mean_square = energy / static_cast<double>(kCycleLength);
  double scale = 0.0;
  // A silent spectrum keeps a scale of 0, which avoids dividing by 0 below.
  if (mean_square > 0.0 && peak > 0.0) {
    const double rms_rule = 0.45 / std::sqrt(mean_square);
    // The gain aims at an RMS of 0.45 but holds the peak to 0.9. A sine of amplitude 1 has an RMS
    // of 0.7071 and gets 0.636; a spiky cycle with RMS 0.1 and peak 1 would ask for 4.5 and gets
    // 0.9.
    scale = std::fmin(rms_rule, 0.9 / peak);
    if (std::isnan(scale)) scale = rms_rule;
  }
  // One scale, measured on the full cycle, serves all levels, so a level with fewer partials is
  // not made louder to compensate.
  const std::vector<WaveTable> levels =
      vector_wave_levels(spectrum, steps, sine, full, scale, kVectorLevelPartials);
  VectorWave wave{};
  for (std::size_t i = 0; i < kVectorWaveLevels; ++i) wave[i] = levels[i];
  return wave;
}

// The reference stays good until the process's statics are destroyed, which lets each model keep a
// plain pointer to the bank.
const VectorWaveBank& vector_wave_bank() {
  static common::OnceCell<std::unique_ptr<const VectorWaveBank>> cell;
  return *cell.get_or_init(vector_build_bank);
}

}  // namespace engine
