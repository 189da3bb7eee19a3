#include "engine/pellam/pellam-fx/reverb_decay_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {
namespace {

constexpr DecayBandDesign::Bands kDecayTestBands = {100.0f, 250.0f, 630.0f, 1600.0f, 4000.0f, 10000.0f};
constexpr DecayBandDesign::Bands kDecayTestFlat = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// What a line built by the design loses per pass at `hz`, as a share of the
// loss it was asked for at 1 kHz: the cascade measured as a filter, not
// through the design's own sums.
double decay_test_share(const DecayBandDesign& design, double loss_db, float hz, float rate = 48000.0f) {
  std::array<BiquadCoeffs, DecayBandDesign::kBands> sections{};
  const float gain = design.line_filters(loss_db, sections);
  double db = 20.0 * std::log10(static_cast<double>(gain));
  for (const BiquadCoeffs& c : sections) db += c.response_db(hz, rate);
  return -db / loss_db;
}

TEST(DecayBandDesign, FlatBandsGiveAPlainGainAndIdentitySections) {
  DecayBandDesign design(48000.0f);
  const DecayBandDesign::Fit fit = design.fit(kDecayTestBands, kDecayTestFlat, 0.0f);
  EXPECT_EQ(fit.stretch, 1.0f);
  EXPECT_EQ(fit.lift, 0.0);
  for (double s : design.fitted_gains()) EXPECT_EQ(s, 0.0);

  for (const double loss : {0.05, 1.5, 12.0}) {
    std::array<BiquadCoeffs, DecayBandDesign::kBands> sections{};
    EXPECT_FLOAT_EQ(design.line_filters(loss, sections), db_to_gain(static_cast<float>(-loss))) << loss;
    for (const BiquadCoeffs& c : sections) {
      for (const float hz : {30.0f, 1000.0f, 18000.0f}) EXPECT_NEAR(c.response_db(hz, 48000.0f), 0.0f, 1e-5f);
    }
  }
}

TEST(DecayBandDesign, LinesLoseWhatTheBandsAsk) {
  const struct {
    const char* name;
    DecayBandDesign::Bands gains;
    float damping;
    float stretch;
    float hz;
    double share;  // loss at hz over the loss at 1 kHz
    double within;
  } cases[] = {
      // +6 dB of decay time: the lowest band rings about twice as long.
      {"low band +6 dB, deep lows", {6, 0, 0, 0, 0, 0}, 0.0f, 1.98f, 30.0f, 0.5, 0.05},
      {"low band +6 dB, highs untouched", {6, 0, 0, 0, 0, 0}, 0.0f, 1.98f, 8000.0f, 1.0, 0.01},
      {"mid band -6 dB", {0, 0, 0, 0, -6, 0}, 0.0f, 1.09f, 4000.0f, 1.8, 0.1},
      // Damping alone shortens the highs, never lengthens anything.
      {"full damping, highs", {0, 0, 0, 0, 0, 0}, 1.0f, 1.0f, 10000.0f, 2.4, 0.2},
      {"full damping, lows", {0, 0, 0, 0, 0, 0}, 1.0f, 1.0f, 100.0f, 1.0, 0.05},
      {"damping beyond 1 acts as 1", {0, 0, 0, 0, 0, 0}, 7.0f, 1.0f, 10000.0f, 2.4, 0.2},
      {"the default rows", {1, 0.5, 0, -1, -2.5, -4}, 0.55f, 1.25f, 10000.0f, 1.8, 0.1},
  };
  for (const auto& c : cases) {
    DecayBandDesign design(48000.0f);
    const DecayBandDesign::Fit fit = design.fit(kDecayTestBands, c.gains, c.damping);
    EXPECT_NEAR(fit.stretch, c.stretch, 0.01f) << c.name;
    EXPECT_FLOAT_EQ(design.stretch(c.gains, c.damping), fit.stretch) << c.name;
    EXPECT_EQ(fit.lift, 0.0) << c.name;
    EXPECT_NEAR(decay_test_share(design, 2.0, c.hz), c.share, c.within) << c.name;
    EXPECT_NEAR(decay_test_share(design, 2.0, 1000.0f), 1.0, 1e-4) << c.name;
  }
}

TEST(DecayBandDesign, AFitThatWouldStopLosingIsLiftedAsAWhole) {
  // Long lows and highs around short mids: the fitted curve dips towards
  // nothing at the edges.
  const DecayBandDesign::Bands gains = {4, -3, -6, -6, -3, 5};
  DecayBandDesign design(48000.0f);
  const DecayBandDesign::Fit fit = design.fit(kDecayTestBands, gains, 0.0f);
  EXPECT_GT(fit.lift, 0.01);
  double least = 1.0;
  for (const float hz : design.grid()) least = std::min(least, decay_test_share(design, 3.0, hz));
  EXPECT_GT(least, 0.01);
  EXPECT_LT(least, 0.05);
  // The lift raises the loss at 1 kHz too.
  EXPECT_NEAR(decay_test_share(design, 3.0, 1000.0f), 1.0 + fit.lift, 1e-4);
}

TEST(DecayBandDesign, GridSpansThirtyHertzToTheTopAndHoldsTheBands) {
  const struct {
    float rate;
    float top;
  } cases[] = {{48000.0f, 18000.0f}, {32000.0f, 14400.0f}, {96000.0f, 18000.0f}};
  for (const auto& c : cases) {
    DecayBandDesign design(c.rate);
    EXPECT_FLOAT_EQ(design.grid()[0], 30.0f) << c.rate;
    EXPECT_NEAR(design.grid()[31], c.top, 0.01f) << c.rate;
    for (std::size_t i = 1; i < 32; ++i) EXPECT_GT(design.grid()[i], design.grid()[i - 1]) << c.rate;
    for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(design.grid()[32 + j], std::min(kDecayTestBands[j], c.top)) << c.rate;
  }

  // A band past the top keeps its grid point at the top, but its filter
  // stands where the row puts it: +6 dB at 20 kHz lengthens the top less
  // than +6 dB at 12 kHz would.
  const DecayBandDesign::Bands high = {100.0f, 250.0f, 630.0f, 1600.0f, 4000.0f, 20000.0f};
  const DecayBandDesign::Bands lower = {100.0f, 250.0f, 630.0f, 1600.0f, 4000.0f, 12000.0f};
  const DecayBandDesign::Bands top_up = {0, 0, 0, 0, 0, 6};
  DecayBandDesign at_20k(48000.0f);
  DecayBandDesign at_12k(48000.0f);
  at_20k.fit(high, top_up, 0.0f);
  at_12k.fit(lower, top_up, 0.0f);
  EXPECT_EQ(at_20k.grid()[37], 18000.0f);
  EXPECT_GT(decay_test_share(at_20k, 2.0, 12000.0f), decay_test_share(at_12k, 2.0, 12000.0f) + 0.05);
}

TEST(DecayBandDesign, RefitsFollowTheFrequencies) {
  // A band moved from 100 Hz to 400 Hz: the long decay moves with it, and
  // moving it back gives the first fit again.
  const DecayBandDesign::Bands moved = {400.0f, 250.0f, 630.0f, 1600.0f, 4000.0f, 10000.0f};
  const DecayBandDesign::Bands gains = {6, 0, 0, 0, 0, 0};
  DecayBandDesign design(48000.0f);
  design.fit(kDecayTestBands, gains, 0.0f);
  const double at_200_before = decay_test_share(design, 2.0, 200.0f);
  const auto first = design.fitted_gains();
  design.fit(moved, gains, 0.0f);
  EXPECT_LT(decay_test_share(design, 2.0, 200.0f), at_200_before - 0.1);
  design.fit(kDecayTestBands, gains, 0.0f);
  EXPECT_EQ(design.fitted_gains(), first);
}

}  // namespace
}  // namespace pellam
