#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/dc_blocker.h"
#include "engine/pellam/pellam-fx/delay_line.h"
#include "engine/pellam/pellam-fx/smoother.h"
#include "engine/pellam/pellam-fx/svf.h"

namespace pellam {
namespace {

constexpr float kPrimNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPrimInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kPassesMax = std::numeric_limits<std::uint32_t>::max();

TEST(Smoother, SetTimeGivesTheOnePoleCoefficientOrNone) {
  Smoother s;
  s.set_time(0.003f, 48000.0f);
  EXPECT_NEAR(s.coefficient, 1.0 - std::exp(-1.0 / (static_cast<double>(0.003f) * 48000.0)), 1e-14);
  EXPECT_NEAR(s.coefficient, 0.0069204, 1e-7);

  const struct {
    float seconds;
    float rate;
  } no_smoothing[] = {{0.0f, 48000.0f}, {0.003f, 0.0f}, {-0.01f, 48000.0f},
                      {0.003f, -1.0f}, {kPrimNaN, 48000.0f}, {0.003f, kPrimNaN}};
  for (const auto& c : no_smoothing) {
    s.coefficient = 0.5;
    s.set_time(c.seconds, c.rate);
    EXPECT_EQ(s.coefficient, 1.0) << c.seconds << " s at " << c.rate;
  }
}

TEST(Smoother, StepFollowsTheOnePoleAndLandsOnTheTarget) {
  Smoother s;
  s.set_time(0.002f, 48000.0f);
  s.snap(0.0);
  s.target = 1.0;
  const double c = s.coefficient;
  EXPECT_DOUBLE_EQ(s.step(), c);
  EXPECT_DOUBLE_EQ(s.step(), (1.0 - c) * c + c);
  // A one-pole approach never gets there by itself; the snap must end it so
  // that a unit testing "exactly 1" sees the target again.
  int steps = 2;
  while (s.current != 1.0 && steps < 100000) {
    s.step();
    ++steps;
  }
  EXPECT_EQ(s.current, 1.0);
  EXPECT_LT(steps, 48000);
}

TEST(Smoother, StepSnapsWithinTheToleranceAndFlushesTinyAndNaN) {
  Smoother s;
  s.coefficient = 0.001;
  s.current = 1.0;
  s.target = 1.0 + 1e-13;
  EXPECT_EQ(s.step(), 1.0 + 1e-13);

  s.current = 1e-31;
  s.target = 0.0;
  EXPECT_EQ(s.step(), 0.0);

  s.current = std::numeric_limits<double>::quiet_NaN();
  s.target = 1.0;
  EXPECT_EQ(s.step(), 0.0);
  EXPECT_GT(s.step(), 0.0);  // the smoother recovers from the flushed value
}

TEST(LogSmoother, HoldsLogTwoOfTheValueFlooredAtOneInATrillion) {
  const LogSmoother zero(0.0);
  EXPECT_EQ(zero.current, log2_series(1e-12));
  EXPECT_EQ(zero.target, zero.current);
  EXPECT_EQ(zero.coefficient, 1.0);
  EXPECT_NEAR(zero.value(), 1e-12f, 1e-12f * 1e-6f);

  LogSmoother s(1000.0);
  EXPECT_NEAR(s.value(), 1000.0f, 1e-3f);
  s.snap(-5.0);
  EXPECT_EQ(s.current, log2_series(1e-12));
  s.snap(440.0);
  EXPECT_NEAR(s.value(), 440.0f, 1e-4f);
  EXPECT_EQ(s.target, s.current);
}

TEST(LogSmoother, MovesGeometricallyAndSnapsAtTheEnd) {
  LogSmoother s(1000.0);
  s.coefficient = 0.5;
  s.set_target(4000.0);
  s.step();
  EXPECT_NEAR(s.value(), 2000.0f, 1e-2f);  // halfway in octaves, not in Hz

  s.set_time(0.015f, 48000.0f);
  EXPECT_NEAR(s.coefficient, 1.0 - std::exp(-1.0 / (static_cast<double>(0.015f) * 48000.0)), 1e-14);
  for (int i = 0; i < 48000; ++i) s.step();
  // At slow coefficients the last steps round away below half a unit in the
  // last place and the gap stops a few of them short of the snap.
  EXPECT_NEAR(s.current, s.target, 1e-12);
  EXPECT_EQ(s.value(), 4000.0f);

  s.current = s.target - 0.9e-13;
  s.step();
  EXPECT_EQ(s.current, s.target);
}

TEST(LogSmoother, ValueBelowTheFloorOrNaNIsZero) {
  LogSmoother s;
  s.current = -200.0;
  EXPECT_EQ(s.value(), 0.0f);
  s.current = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(s.value(), 0.0f);
}

void expect_prim_svf_design(const SvfCoeffs& got, double g, double k) {
  const double a1 = 1.0 / (1.0 + g * (g + k));
  EXPECT_NEAR(got.a1, a1, 1e-6 * a1);
  EXPECT_NEAR(got.a2, g * a1, 1e-6 * g * a1);
  EXPECT_NEAR(got.a3, g * g * a1, 1e-6 * g * g * a1);
  EXPECT_NEAR(got.k, k, 1e-6 * k);
}

TEST(SvfCoeffs, DesignsThePrewarpedFilterWithinItsClamps) {
  const double pi = std::numbers::pi;
  const struct {
    float frequency;
    float q;
    float rate;
    double ratio;  // frequency over rate after the clamp
    double k;
  } cases[] = {
      {1000.0f, 0.5f, 48000.0f, 1000.0 / 48000.0, 2.0},
      {5000.0f, 4.0f, 96000.0f, 5000.0 / 96000.0, 0.25},
      {30000.0f, 1.0f, 48000.0f, 0.4999, 1.0},    // above Nyquist: at 0.4999 of the rate
      {0.0f, 1.0f, 48000.0f, 2e-5, 1.0},          // at the floor
      {kPrimNaN, 1.0f, 48000.0f, 2e-5, 1.0},      // NaN takes the floor too
      {kPrimInf, 1.0f, 48000.0f, 0.4999, 1.0},
      {1000.0f, 0.001f, 48000.0f, 1000.0 / 48000.0, 50.0},  // Q at least 0.02
      {1000.0f, kPrimNaN, 48000.0f, 1000.0 / 48000.0, 1.0 / 0.7071},
      {0.4f, 1.0f, 0.5f, 0.4, 1.0},               // a rate below 1 counts as 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, Q " << c.q << ", rate " << c.rate);
    expect_prim_svf_design(SvfCoeffs::design(c.frequency, c.q, c.rate), std::tan(pi * c.ratio), c.k);
  }
}

TEST(SvfCoeffs, NewFilterIsAThousandHertzButterworthAtRest) {
  const Svf svf;
  const SvfCoeffs want = SvfCoeffs::design(1000.0f, 0.7071068f, 48000.0f);
  EXPECT_EQ(svf.coeffs.a1, want.a1);
  EXPECT_EQ(svf.coeffs.a2, want.a2);
  EXPECT_EQ(svf.coeffs.a3, want.a3);
  EXPECT_EQ(svf.coeffs.k, want.k);
  EXPECT_EQ(svf.ic1eq, 0.0f);
  EXPECT_EQ(svf.ic2eq, 0.0f);
}

TEST(DcBlocker, PoleFromFrequencyAndRate) {
  const struct {
    double frequency;
    double rate;
    double r;
  } cases[] = {
      {5.0, 48000.0, 1.0 - 6.283185307179586 * 5.0 / 48000.0},
      {5.0, 0.0, 0.0},
      {5.0, -48000.0, 0.0},
      {5.0, std::numeric_limits<double>::quiet_NaN(), 0.0},
      {std::numeric_limits<double>::quiet_NaN(), 48000.0, 0.9999999},
      {0.0, 48000.0, 0.9999999},    // held below 1
      {-5.0, 48000.0, 0.9999999},
      {20000.0, 48000.0, 0.0},      // held at 0
  };
  for (const auto& c : cases) {
    const DcBlocker b(c.frequency, c.rate);
    EXPECT_EQ(b.r, c.r) << c.frequency << " Hz at " << c.rate;
    EXPECT_EQ(b.x1, 0.0);
    EXPECT_EQ(b.y1, 0.0);
  }
  EXPECT_NEAR(DcBlocker(5.0, 48000.0).r, 0.9993455, 1e-7);
}

// A line of `length` with 1, 2, ... `count` written: the sample d back is
// count + 1 - d.
DelayLine prim_counting_line(std::size_t length, int count) {
  DelayLine line(length);
  for (int n = 1; n <= count; ++n) line.write(static_cast<float>(n));
  return line;
}

TEST(DelayLine, HoldsAtLeastTwoZeroedSamples) {
  EXPECT_EQ(DelayLine(0).length(), 2u);
  EXPECT_EQ(DelayLine(1).length(), 2u);
  const DelayLine line(64);
  EXPECT_EQ(line.length(), 64u);
  for (double d = 1.0; d < 70.0; d += 0.75) EXPECT_EQ(line.read_cubic(d, 100.0), 0.0f) << d;
}

TEST(DelayLine, WholeDelaysReadExactlyTheSampleWrittenThatFarBack) {
  // 40 writes into 16: the ring has wrapped twice.
  const DelayLine line = prim_counting_line(16, 40);
  for (int d = 2; d <= 15; ++d) EXPECT_EQ(line.read_cubic(d, 15.0), static_cast<float>(41 - d)) << d;
  EXPECT_EQ(line.read_cubic(3.0, 15.0), 38.0f);
}

TEST(DelayLine, DelayIsHeldToTwoAndToTheMaximum) {
  const DelayLine line = prim_counting_line(32, 20);
  const float at2 = line.read_cubic(2.0, 30.0);
  EXPECT_EQ(line.read_cubic(0.5, 30.0), at2);
  EXPECT_EQ(line.read_cubic(-4.0, 30.0), at2);
  EXPECT_EQ(line.read_cubic(kPrimNaN, 30.0), at2);
  EXPECT_EQ(line.read_cubic(12.7, 5.0), line.read_cubic(5.0, 30.0));
  EXPECT_EQ(line.read_cubic(9.0, 4.5), line.read_cubic(4.5, 30.0));
  // No maximum to compare with: the delay stands.
  EXPECT_EQ(line.read_cubic(7.0, kPrimNaN), 14.0f);
}

TEST(DelayLine, FractionalDelaysFollowACubicThroughTheFourTaps) {
  // Four-point Lagrange is exact on a cubic; the fraction runs deeper into
  // the past as it grows.
  const auto cubic = [](double x) { return 0.002 * x * x * x - 0.05 * x * x + 0.3 * x - 1.0; };
  constexpr int kWritten = 24;
  DelayLine line(32);
  for (int n = 0; n < kWritten; ++n) line.write(static_cast<float>(cubic(n)));
  // Sample n sits kWritten - n back.
  for (const double d : {2.0, 2.25, 3.5, 7.125, 10.9, 20.75}) {
    EXPECT_NEAR(line.read_cubic(d, 30.0), cubic(kWritten - d), 2e-5) << d;
  }
}

TEST(DelayLine, TapsStayInsideTheRing) {
  // Eight writes into eight: the oldest sample, 1, is 8 back and is the slot
  // the next write takes; reads never reach it, stopping at 7 back (2).
  const DelayLine line = prim_counting_line(8, 8);
  EXPECT_EQ(line.read_cubic(7.0, 100.0), 2.0f);
  const double beyond[] = {8.0, 9.0, 50.0, 1e30, std::numeric_limits<double>::infinity()};
  for (const double d : beyond) EXPECT_EQ(line.read_cubic(d, d), 2.0f) << d;
  // A maximum below 1 reads the newest samples.
  EXPECT_EQ(line.read_cubic(5.0, -3.0), 8.0f);
}

TEST(DelayLine, NonFiniteAndTinySamplesReadAsZero) {
  DelayLine line(16);
  for (int n = 0; n < 10; ++n) line.write(1.0f);
  line.write(kPrimNaN);   // 3 back after the next two writes
  line.write(1e-35f);     // 2 back
  line.write(kPrimInf);   // 1 back
  EXPECT_EQ(line.read_cubic(3.0, 15.0), 0.0f);
  EXPECT_EQ(line.read_cubic(2.0, 15.0), 0.0f);
  const float between = line.read_cubic(3.5, 15.0);
  EXPECT_TRUE(std::isfinite(between));
  EXPECT_EQ(line.read_cubic(6.0, 15.0), 1.0f);
}

TEST(DelayLine, ClearZerosTheRingAndKeepsTheWriteIndex) {
  DelayLine line = prim_counting_line(8, 5);
  line.clear();
  for (double d = 2.0; d < 8.0; d += 0.5) EXPECT_EQ(line.read_cubic(d, 7.0), 0.0f) << d;
  line.write(3.0f);
  line.write(4.0f);
  EXPECT_EQ(line.read_cubic(2.0, 7.0), 3.0f);
  EXPECT_EQ(line.read_cubic(3.0, 7.0), 0.0f);
}

TEST(FeedbackPasses, CountsTripsUntilSixtyDecibelsDown) {
  const struct {
    double g;
    std::uint32_t passes;
  } cases[] = {
      {0.5, 10},
      {0.95, 135},
      {1e-300, 1},
      {0.0, 0},
      {-0.5, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1.0, kPassesMax},
      {1.5, kPassesMax},
      {std::numeric_limits<double>::infinity(), kPassesMax},
  };
  for (const auto& c : cases) EXPECT_EQ(feedback_passes(c.g), c.passes) << c.g;

  for (const double g : {0.2, 0.3, 0.7, 0.9, 0.99, 0.999999}) {
    const std::uint32_t p = feedback_passes(g);
    EXPECT_LE(std::pow(g, p), 0.001) << g;
    EXPECT_GT(std::pow(g, p - 1), 0.001) << g;
  }
}

}  // namespace
}  // namespace pellam
