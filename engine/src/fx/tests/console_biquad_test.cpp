#include "engine/src/fx/console_biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

using console::BiquadCoeffs;

double console_biquad_gain(const BiquadCoeffs& c, double frequency, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

bool same_coeffs(const BiquadCoeffs& a, const BiquadCoeffs& b) {
  return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

// Each kind at 1 kHz, 48 kHz, Q 2, 9 dB: the response at DC, at the corner
// and at Nyquist that its cookbook row gives.
TEST(ConsoleBiquadDesign, EachKindHasItsResponse) {
  constexpr float kRate = 48000.0f;
  constexpr double kNyquist = 24000.0;
  const double peak = std::pow(10.0, 9.0 / 20.0);
  struct Row {
    std::uint8_t kind;
    double dc, corner, nyquist;
  };
  const Row rows[] = {
      {0, 1.0, 2.0, 0.0},          // low-pass: Q at the corner
      {9, 1.0, 2.0, 0.0},          // unknown kinds are low-passes
      {1, 0.0, 2.0, 1.0},          // high-pass
      {2, 0.0, 1.0, 0.0},          // band-pass, 0 dB peak
      {3, 1.0, 0.0, 1.0},          // notch
      {4, 1.0, 1.0, 1.0},          // all-pass
      {5, 1.0, peak, 1.0},         // peak
      {6, peak, std::sqrt(peak), 1.0},  // low shelf: half the gain at the corner
      {7, 1.0, std::sqrt(peak), peak},  // high shelf
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    const BiquadCoeffs c = BiquadCoeffs::design(row.kind, kRate, 1000.0f, 2.0f, 9.0f);
    EXPECT_NEAR(console_biquad_gain(c, 0.0, kRate), row.dc, 1e-9);
    EXPECT_NEAR(console_biquad_gain(c, 1000.0, kRate), row.corner, 1e-6);
    EXPECT_NEAR(console_biquad_gain(c, kNyquist, kRate), row.nyquist, 1e-9);
  }
  // The all-pass turns the phase by half a cycle at its corner.
  const BiquadCoeffs ap = BiquadCoeffs::design(4, kRate, 1000.0f, 2.0f, 0.0f);
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * 1000.0 / 48000.0);
  const std::complex<double> h = (ap.b0 + ap.b1 * z1 + ap.b2 * z1 * z1) / (1.0 + ap.a1 * z1 + ap.a2 * z1 * z1);
  EXPECT_NEAR(std::abs(std::arg(h)), std::numbers::pi, 1e-9);
}

TEST(ConsoleBiquadDesign, PeakAtZeroDecibelsIsTheIdentity) {
  const BiquadCoeffs c = BiquadCoeffs::design(5, 44100.0f, 90.0f, 1.2f, 0.0f);
  EXPECT_DOUBLE_EQ(c.b0, 1.0);
  EXPECT_EQ(c.b1, c.a1);
  EXPECT_EQ(c.b2, c.a2);
  for (const double f : {20.0, 90.0, 5000.0}) EXPECT_NEAR(console_biquad_gain(c, f, 44100.0), 1.0, 1e-12);
}

TEST(ConsoleBiquadDesign, HoldsFrequencyAndQToTheirRanges) {
  const auto lp = [](float rate, float f, float q) { return BiquadCoeffs::design(0, rate, f, q, 0.0f); };
  EXPECT_TRUE(same_coeffs(lp(48000, 0, 1), lp(48000, 1, 1)));
  EXPECT_TRUE(same_coeffs(lp(48000, -300, 1), lp(48000, 1, 1)));
  EXPECT_TRUE(same_coeffs(lp(48000, std::nanf(""), 1), lp(48000, 1, 1)));
  EXPECT_TRUE(same_coeffs(lp(48000, 30000, 1), lp(48000, 23520, 1)));
  // Q 0, a negative Q and a NaN Q all design at 0.05 (the 64-bit 0.05: the
  // float 0.05f is a hair above it).
  const BiquadCoeffs floor = lp(48000, 1000, 0);
  EXPECT_TRUE(same_coeffs(lp(48000, 1000, -2), floor));
  EXPECT_TRUE(same_coeffs(lp(48000, 1000, std::nanf("")), floor));
  EXPECT_NEAR(floor.b0, lp(48000, 1000, 0.05f).b0, 1e-9);
  EXPECT_FALSE(same_coeffs(lp(48000, 1000, 0.06f), floor));
}

// Below 2.05 Hz the two frequency bounds cross; the upper one wins, so every
// positive rate still gives a stable filter below Nyquist.
TEST(ConsoleBiquadDesign, LowRatesStayStableAndFinite) {
  for (const float rate : {0.5f, 1.0f, 2.0f, 1000.0f, 4000.0f}) {
    for (std::uint8_t kind = 0; kind < 8; ++kind) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << " kind " << static_cast<int>(kind));
      const BiquadCoeffs c = BiquadCoeffs::design(kind, rate, 3000.0f, 0.7f, 6.0f);
      for (const double v : {c.b0, c.b1, c.b2, c.a1, c.a2}) EXPECT_TRUE(std::isfinite(v));
      EXPECT_LT(std::fabs(c.a2), 1.0);
      EXPECT_LT(std::fabs(c.a1), 1.0 + c.a2);
    }
  }
  // At 1 Hz the design sits at 0.49 Hz rather than above Nyquist.
  EXPECT_TRUE(same_coeffs(BiquadCoeffs::design(0, 1.0f, 3000.0f, 0.7f, 0.0f),
                   BiquadCoeffs::design(0, 1.0f, 0.49f, 0.7f, 0.0f)));
}

TEST(GlidingBiquad, GlidesToItsTargetAndSettlesExactly) {
  GlidingBiquad filter;
  filter.current = BiquadCoeffs::design(5, 48000.0f, 90.0f, 1.2f, 0.0f);
  filter.target = BiquadCoeffs::design(5, 48000.0f, 90.0f, 1.2f, 12.0f);
  filter.glide = 1.0 - std::exp(-1.0 / (0.005 * 48000.0));
  filter.settled = false;
  const double start = filter.current.b0;
  filter.process(0.0f);
  // One step covers the glide share of the way.
  EXPECT_NEAR(filter.current.b0 - start, (filter.target.b0 - start) * filter.glide, 1e-15);
  int samples = 1;
  while (!filter.settled && samples < 100000) {
    filter.process(0.0f);
    ++samples;
  }
  EXPECT_TRUE(filter.settled);
  EXPECT_TRUE(same_coeffs(filter.current, filter.target));
  // 5 ms glide: about ln(distance / 1e-12) time constants of 240 samples.
  EXPECT_GT(samples, 240 * 20);
  EXPECT_LT(samples, 240 * 30);

  // Settled, it is the plain biquad of its target.
  GlidingBiquad fresh;
  fresh.current = filter.target;
  fresh.target = filter.target;
  filter.s1 = filter.s2 = 0.0;
  for (int i = 0; i < 64; ++i) {
    const float x = std::sin(0.05f * static_cast<float>(i));
    EXPECT_EQ(filter.process(x), fresh.process(x));
  }
}

TEST(GlidingBiquad, TargetEqualToCurrentSettlesOnTheFirstSample) {
  GlidingBiquad filter;
  filter.current = filter.target = BiquadCoeffs::design(1, 48000.0f, 200.0f, 0.7f, 0.0f);
  filter.glide = 0.001;
  filter.settled = false;
  filter.process(1.0f);
  EXPECT_TRUE(filter.settled);
}

TEST(GlidingBiquad, DecayingStatesFlushToZeroAndNothingAllocates) {
  GlidingBiquad filter;
  filter.current = BiquadCoeffs::design(0, 48000.0f, 5000.0f, 0.7f, 0.0f);
  filter.target = BiquadCoeffs::design(0, 48000.0f, 500.0f, 0.7f, 0.0f);
  filter.glide = 0.01;
  filter.settled = false;
  test::CountedHeapCalls heap;
  filter.process(1.0f);
  for (int i = 0; i < 200000; ++i) filter.process(0.0f);
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_EQ(filter.s1, 0.0);
  EXPECT_EQ(filter.s2, 0.0);
}

}  // namespace
}  // namespace engine

namespace engine::console {
namespace {

// A design from an angle worked out once is the design itself, bit for bit,
// for every kind and for frequencies the holding moves.
TEST(ConsoleBiquadDesign, DesignAtAnAngleIsTheSameDesign) {
  for (std::uint8_t kind = 0; kind <= 8; ++kind) {
    for (const float frequency : {0.2f, 950.0f, 1300.0f, 30000.0f}) {
      const BiquadCoeffs direct = BiquadCoeffs::design(kind, 48000.0f, frequency, 1.2f, 4.5f);
      const BiquadCoeffs at = BiquadCoeffs::design_at(kind, BiquadAngle::of(48000.0f, frequency), 1.2f, 4.5f);
      EXPECT_EQ(direct.b0, at.b0) << int(kind) << " " << frequency;
      EXPECT_EQ(direct.b1, at.b1);
      EXPECT_EQ(direct.b2, at.b2);
      EXPECT_EQ(direct.a1, at.a1);
      EXPECT_EQ(direct.a2, at.a2);
    }
  }
}

}  // namespace
}  // namespace engine::console
