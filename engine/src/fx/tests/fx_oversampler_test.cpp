#include "engine/src/fx/fx_oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

TEST(FxOversampler, AskedFactorsRoundDownToOneTwoOrFour) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2},
                                                           {4, 4}, {8, 4}, {0xFFFFFFFFu, 4}};
  for (const auto& [asked, factor] : cases) {
    const FxOversampler o = fx_oversampler_new(asked);
    EXPECT_EQ(o.factor, factor) << asked;
    for (const FxHalfbandStage& stage : o.stages) EXPECT_EQ(stage.h, fx_halfband_coefficients());
  }
}

TEST(FxOversampler, HalfbandBranchIsSymmetricAndSumsToOneHalf) {
  const auto& h = fx_halfband_coefficients();
  double sum = 0.0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    EXPECT_EQ(h[k], h[h.size() - 1 - k]);
    sum += h[k];
  }
  EXPECT_NEAR(sum, 0.50001, 5e-6);
  EXPECT_NEAR(h[15], 0.317054, 1e-6);
}

// The shorter second stage, as a half-band low-pass at four times 48 kHz
// (its centre tap 0.5, its taps half a sample of twice the rate apart):
// within 2e-7 of 1 up to 24 kHz and of 0 from 72 kHz to the Nyquist
// frequency, symmetric so that its phase stays linear.
TEST(FxOversampler, ShortStageKeepsTheAudioBandAndRemovesItsImages) {
  const auto& h = fx_short_halfband_coefficients();
  for (std::size_t k = 0; k < h.size(); ++k) EXPECT_EQ(h[k], h[h.size() - 1 - k]) << k;
  const double rate = 4.0 * 48000.0;
  const auto response = [&h, rate](double hz) {
    double sum = 0.5;
    for (std::size_t k = 0; k < h.size(); ++k) {
      const double offset = 2.0 * (static_cast<double>(k) - 7.5);  // in samples of the higher rate
      sum += static_cast<double>(h[k]) * std::cos(2.0 * 3.141592653589793 * hz * offset / rate);
    }
    return sum;
  };
  double pass = 0.0;
  double stop = 0.0;
  for (int i = 0; i <= 2400; ++i) {
    pass = std::max(pass, std::fabs(response(24000.0 * i / 2400.0) - 1.0));
    stop = std::max(stop, std::fabs(response(72000.0 + 24000.0 * i / 2400.0)));
  }
  RecordProperty("pass_deviation", std::to_string(pass));
  EXPECT_LT(pass, 2e-7);
  EXPECT_LT(stop, 2e-7);
  // The band between passes halfway at 48 kHz, as a half-band's must.
  EXPECT_NEAR(response(48000.0), 0.5, 1e-12);
}

// The lanes' sums against the convolution worked out in double from the same
// 32-bit taps and samples: for full-scale noise the sum (the up stage's point
// between, halved: the doubling is exact) within 2 ulp of a 32-bit float at
// full scale (1.0) of the exact sum, and no further from it than the
// tap-order sum the lanes replace is, give or take that bound.
TEST(FxOversampler, LaneSumsStayWithinTwoUlpOfTheExactConvolution) {
  const std::array<float, kFxHalfbandTaps>& h = fx_halfband_coefficients();
  FxHalfbandStage lanes;
  FxHalfbandStage ordered;
  lanes.h = ordered.h = h;
  ordered.exact = true;
  std::deque<float> recent(kFxHalfbandTaps, 0.0f);  // newest first
  const auto exact_sum = [&h, &recent] {
    double sum = 0.0;
    for (std::size_t k = 0; k < kFxHalfbandTaps; ++k) sum += static_cast<double>(h[k]) * recent[k];
    return sum;
  };
  const double bound = 2.0 * 0x1p-23;
  std::uint32_t noise = 0x13579bdu;
  const auto next = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<float>(noise >> 8) * 0x1p-23f - 1.0f;
  };
  double worst_lanes = 0.0;
  double worst_ordered = 0.0;
  for (int n = 0; n < 100000; ++n) {
    const float x = next();
    recent.push_front(x);
    recent.pop_back();
    const double exact = exact_sum();
    worst_lanes = std::max(worst_lanes, std::fabs(0.5 * lanes.up(x).second - exact));
    worst_ordered = std::max(worst_ordered, std::fabs(0.5 * ordered.up(x).second - exact));
  }
  RecordProperty("worst_lanes", std::to_string(worst_lanes / 0x1p-23) + " float ulps at 1");
  RecordProperty("worst_ordered", std::to_string(worst_ordered / 0x1p-23) + " float ulps at 1");
  EXPECT_LE(worst_lanes, bound);
  EXPECT_LE(worst_lanes, worst_ordered + bound);
}

TEST(FxOversampler, UpStageDelaysBySixteenSamples) {
  FxHalfbandStage stage = fx_oversampler_new(2).stages[0];
  std::vector<float> first, second;
  for (int n = 0; n < 40; ++n) {
    const auto [a, b] = stage.up(n == 0 ? 1.0f : 0.0f);
    first.push_back(a);
    second.push_back(b);
  }
  for (int n = 0; n < 40; ++n) EXPECT_EQ(first[n], n == 16 ? 1.0f : 0.0f) << n;
  // The interpolated points are the branch doubled, centred half a sample on.
  const auto& h = fx_halfband_coefficients();
  for (int n = 0; n < 32; ++n) EXPECT_EQ(second[n], 2.0f * h[n]) << n;
  EXPECT_EQ(second[32], 0.0f);
}

// A constant through the up and down stages settles on itself within the
// branch's 2e-5 excess, at both factors; the nonlinearity sees each
// oversampled sample once, in order.
TEST(FxOversampler, ConstantPassesThroughAtEachFactor) {
  for (const std::uint32_t factor : {1u, 2u, 4u}) {
    SCOPED_TRACE(factor);
    FxOversampler o = fx_oversampler_new(factor);
    int calls = 0;
    float out = 0.0f;
    for (int n = 0; n < 200; ++n) {
      out = o.run(0.7f, [&](float v) {
        ++calls;
        return v;
      });
    }
    EXPECT_EQ(calls, 200 * static_cast<int>(factor));
    EXPECT_NEAR(out, 0.7f, 0.7f * 5e-5f);
  }
}

// A 1 kHz tone at 48 kHz with an identity in the middle comes back whole,
// delayed by the stages' linear-phase delays: 16 base samples per up stage
// and 15.5 per down stage, each counted at the rate it runs at.
TEST(FxOversampler, ToneComesBackWholeAfterTheStageDelays) {
  const std::pair<std::uint32_t, double> cases[] = {{1, 0.0}, {2, 31.5}, {4, 16.0 + 8.0 + 7.75 + 15.5}};
  const double w = 2.0 * 3.141592653589793 * 1000.0 / 48000.0;
  for (const auto& [factor, delay] : cases) {
    SCOPED_TRACE(factor);
    FxOversampler o = fx_oversampler_new(factor);
    double worst = 0.0;
    test::CountedHeapCalls heap;
    for (int n = 0; n < 2000; ++n) {
      const float y = o.run(static_cast<float>(std::sin(w * n)), [](float v) { return v; });
      if (n >= 200) worst = std::max(worst, std::fabs(y - std::sin(w * (n - delay))));
    }
    EXPECT_EQ(heap.calls(), 0u);
    EXPECT_LT(worst, 1e-3);
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Factor 4 with the shorter second stage against the full one (the
// reference), each with a hard clip between, which fills the band the
// shorter stage leaves free and the band it must remove: tones across the
// audio band come back the same within 3e-5 of full scale (the size of the
// full stage's own ripple), so the shorter form keeps the full one's delay
// to the sample and its gain.
TEST(FxOversampler, ShortSecondStageTracksTheFullOneThroughAClip) {
  FxOversampler fast = fx_oversampler_new(4);
  set_exact_formulas(true);
  FxOversampler full = fx_oversampler_new(4);
  set_exact_formulas(false);
  EXPECT_TRUE(fast.short_second);
  EXPECT_FALSE(full.short_second);
  const auto clip = [](float v) { return std::clamp(v, -0.4f, 0.4f); };
  for (const double hz : {110.0, 1000.0, 6000.0, 15000.0}) {
    SCOPED_TRACE(hz);
    const double w = 2.0 * 3.141592653589793 * hz / 48000.0;
    double worst = 0.0;
    for (int n = 0; n < 4000; ++n) {
      const auto x = static_cast<float>(0.9 * std::sin(w * n));
      worst = std::max(worst, static_cast<double>(std::fabs(fast.run(x, clip) - full.run(x, clip))));
    }
    EXPECT_LT(worst, 3e-5);
  }
}

}  // namespace
}  // namespace engine
