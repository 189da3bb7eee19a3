// How much each analogue model folds back on a high note, band-limited and
// as the bare naive wave that the lightest quality plays while a shape is in
// use, plain and through two phase shapes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/pellam/pellam-dsp/fft.h"
#include "engine/pellam/pellam-engines/analogue_engine.h"

namespace pellam::analogue_aliasing_test {
namespace {

constexpr std::size_t kPoints = 8192;
constexpr double kRate = 48000.0;

// Power at the bins below 20 kHz that are no multiple of the lowest
// harmonic's bin, relative to the harmonics' power, in dB.
double folded_db(const std::vector<float>& signal, std::size_t lowest) {
  std::vector<double> re(signal.begin(), signal.end());
  std::vector<double> im(kPoints, 0.0);
  Fft(kPoints).forward(re, im);
  double harmonics = 0.0;
  double folded = 0.0;
  const auto audible = static_cast<std::size_t>(20000.0 / kRate * kPoints);
  for (std::size_t k = 1; k < audible; ++k) {
    (k % lowest == 0 ? harmonics : folded) += re[k] * re[k] + im[k] * im[k];
  }
  return 10.0 * std::log10(folded / harmonics);
}

// The last 8192 samples of a note held at `cycles` cycles per 8192 samples:
// an increment that binary fractions hold exactly, so the block is steady.
std::vector<float> steady_block(AnalogueParams p, std::size_t cycles, std::uint8_t quality) {
  p.quality = quality;
  p.a4 = static_cast<float>(kRate * static_cast<double>(cycles) / kPoints);
  AnalogueEngine engine(static_cast<float>(kRate), 1, 0, 0);
  engine.note_on(0, SourceNote{.id = 0x2545f491});
  std::vector<float> out(4096 + kPoints);
  for (std::size_t at = 0; at < out.size(); at += 16) {
    engine.render(0, p, PitchLane{}, std::nullopt, std::span<float>(out).subspan(at, 16));
  }
  return std::vector<float>(out.end() - kPoints, out.end());
}

ShapeLane lane(std::uint8_t kind, float amount) {
  ShapeLane shape{.off = 0, .kind = kind};
  shape.values.fill(amount);
  return shape;
}

// Recorded from this code. About 5.9 kHz: 1013 cycles, a prime number, so
// every folded harmonic lands on a bin of its own; the DCO plays 1018 so
// that its sub's 509 cycles are prime. The naive figures are what the
// lightest quality plays while a shape is in use; without one, a Sync at
// amount 0 stands in for it (it bends nothing).
TEST(AnalogueAliasing, CorrectionsKeepFoldedHarmonicsFarBelowTheNaiveWave) {
  struct Case {
    std::string label;
    AnalogueModel model;
    float wave;
    ShapeLane shape1;
    ShapeLane shape2;
    double corrected_db;
    double naive_db;
  };
  const ShapeLane none = lane(1, 0.0f);
  const Case cases[] = {
      {"Single saw", AnalogueModel::Single, 1.0f / 3.0f, none, {}, -82.60, -8.23},
      {"Single square to pulse", AnalogueModel::Single, 0.8f, none, {}, -85.05, -7.89},
      {"Single saw, phase distortion", AnalogueModel::Single, 1.0f / 3.0f, lane(5, 0.5f), {}, -81.67, -7.37},
      {"Single triangle, pulse width", AnalogueModel::Single, 0.0f, lane(3, 0.4f), {}, -89.69, -24.93},
      {"Single saw, mirror", AnalogueModel::Single, 1.0f / 3.0f, {}, lane(4, 0.5f), -88.29, -24.36},
      {"DCO with its sub", AnalogueModel::Dco, 0.4f, none, {}, -85.81, -9.47},
      {"DCO with its sub, pulse width", AnalogueModel::Dco, 0.4f, lane(3, 0.3f), {}, -87.15, -10.44},
      {"DCO with its sub, sync", AnalogueModel::Dco, 0.4f, lane(1, 0.3f), {}, -83.84, -4.99},
      {"Multisaw", AnalogueModel::Multisaw, 0.0f, none, {}, -83.65, -7.95},
      {"Multisaw, sync", AnalogueModel::Multisaw, 0.0f, lane(1, 0.3f), {}, -75.61, 3.55},
      {"Multisaw, phase distortion", AnalogueModel::Multisaw, 0.0f, lane(5, 0.3f), {}, -83.06, -7.49},
  };
  for (const Case& c : cases) {
    AnalogueParams p;
    p.model = static_cast<std::uint8_t>(c.model);
    p.wave = c.wave;
    p.pw = 0.3f;
    p.sublvl = 0.6f;
    p.subshape = 1;
    // Unspread, so that the seven saws share one set of harmonics.
    p.mdetune = 0.0f;
    p.shape1 = c.shape1;
    p.shape2 = c.shape2;
    const bool dco = c.model == AnalogueModel::Dco;
    const std::size_t cycles = dco ? 1018 : 1013;
    const std::size_t lowest = dco ? 509 : 1013;
    const double corrected = folded_db(steady_block(p, cycles, 1), lowest);
    const double bare = folded_db(steady_block(p, cycles, 0), lowest);
    RecordProperty(c.label, std::to_string(corrected) + " / " + std::to_string(bare));
    EXPECT_NEAR(corrected, c.corrected_db, 0.5) << c.label;
    EXPECT_NEAR(bare, c.naive_db, 0.5) << c.label;
    EXPECT_LT(corrected, bare - 50.0) << c.label;
  }
}

// Two stages report no corner, and a crossing the first stage moves inside
// the sample is placed as if the shaped phase ran straight across it: on a
// high note the corrections then gain little over the naive wave. Recorded
// so that a change to either shows.
TEST(AnalogueAliasing, TwoStagesOnAHighNoteGainLittle) {
  AnalogueParams p;
  p.wave = 1.0f / 3.0f;
  p.shape1 = lane(1, 0.3f);
  p.shape2 = lane(2, 0.5f);
  const double corrected = folded_db(steady_block(p, 1013, 1), 1013);
  const double bare = folded_db(steady_block(p, 1013, 0), 1013);
  RecordProperty("Single saw, sync then bend", std::to_string(corrected) + " / " + std::to_string(bare));
  EXPECT_NEAR(corrected, -2.04, 0.5);
  EXPECT_NEAR(bare, -2.28, 0.5);
}

}  // namespace
}  // namespace pellam::analogue_aliasing_test
