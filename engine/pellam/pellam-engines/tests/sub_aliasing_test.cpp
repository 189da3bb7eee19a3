// How much a high Sub saw and square fold back below the audible band, with
// the step corrections and as bare naive waves.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/pellam/pellam-dsp/fft.h"
#include "engine/pellam/pellam-engines/blep_oscillator.h"

namespace pellam {
namespace {

constexpr std::size_t kSpectrumPoints = 8192;
// 1013 cycles in 8192 samples at 48 kHz: 5935.546875 Hz, a prime number of
// cycles, so every folded harmonic lands on a bin of its own, away from the
// true harmonics (bins 1013, 2026, 3039, 4052).
constexpr std::size_t kSpectrumCycles = 1013;
constexpr double kSpectrumRate = 48000.0;
constexpr double kFundamental = kSpectrumRate * kSpectrumCycles / kSpectrumPoints;

// Power at the bins below 20 kHz that are no harmonic of the fundamental,
// relative to the power of the harmonics, in dB.
double alias_db(const std::vector<float>& signal) {
  std::vector<double> re(signal.begin(), signal.end());
  std::vector<double> im(kSpectrumPoints, 0.0);
  Fft(kSpectrumPoints).forward(re, im);
  double harmonics = 0.0;
  double aliases = 0.0;
  const auto audible = static_cast<std::size_t>(20000.0 / kSpectrumRate * kSpectrumPoints);
  for (std::size_t k = 1; k < audible; ++k) {
    const double power = re[k] * re[k] + im[k] * im[k];
    (k % kSpectrumCycles == 0 ? harmonics : aliases) += power;
  }
  return 10.0 * std::log10(aliases / harmonics);
}

struct WaveFigures {
  std::uint8_t wave;
  double corrected_db;  // recorded from this code
  double naive_db;
};

TEST(SubAliasing, CorrectionsKeepFoldedHarmonicsFarBelowTheNaiveWave) {
  const WaveFigures waves[] = {{2, -82.6, -8.23}, {3, -85.8, -9.69}};
  for (const WaveFigures& figures : waves) {
    BlepOscillator osc(static_cast<float>(kSpectrumRate));
    // One octave below a4 = 2 × the fundamental, pitch 0: an exact increment.
    const SubSettings settings{.level = 1.0f, .a4 = static_cast<float>(2.0 * kFundamental), .octave = -1,
                               .wave = figures.wave, .enabled = 1};
    std::vector<float> warm(4096);
    osc.render(settings, PitchLane{}, warm);
    std::vector<float> corrected(kSpectrumPoints);
    for (std::size_t at = 0; at < kSpectrumPoints; at += 256) {
      osc.render(settings, PitchLane{}, std::span<float>(corrected).subspan(at, 256));
    }
    std::vector<float> naive(kSpectrumPoints);
    for (std::size_t i = 0; i < kSpectrumPoints; ++i) {
      const double e = static_cast<double>(i * kSpectrumCycles % kSpectrumPoints) / kSpectrumPoints;
      naive[i] = figures.wave == 2 ? static_cast<float>(2.0 * e - 1.0) : (e >= 0.5 ? 1.0f : -1.0f);
    }
    const double with = alias_db(corrected);
    const double without = alias_db(naive);
    RecordProperty(figures.wave == 2 ? "saw_alias_db" : "square_alias_db", std::to_string(with));
    EXPECT_LE(with, figures.corrected_db + 1.0) << "wave " << int(figures.wave) << ": " << with << " dB";
    EXPECT_NEAR(without, figures.naive_db, 0.05) << "wave " << int(figures.wave);
  }
}

}  // namespace
}  // namespace pellam
