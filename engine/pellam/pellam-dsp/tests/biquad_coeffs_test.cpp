/*
 * Checks the biquad designs from three sides: exact equality of coefficients where inputs should
 * be clamped, magnitude against analog prototypes, and pole positions over a grid of extreme
 * inputs. The clamping test pairs an out-of-range input with the limit it should land on and
 * expects identical coefficients. The grid runs through one table of designs with a common
 * signature, while the response test keeps its own table because each entry there also needs a
 * prototype.
 */
#include "engine/pellam/pellam-dsp/biquad_coeffs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <algorithm>
#include <limits>
#include <numbers>

namespace pellam {
namespace {

constexpr float kBiquadNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kBiquadInf = std::numeric_limits<float>::infinity();

// Exact comparison, with no tolerance. A NaN in either set makes this false, so two designs that
// both went wrong with NaN don't count as the same.
bool same(const BiquadCoeffs& a, const BiquadCoeffs& b) {
  return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

using Design = BiquadCoeffs (*)(float, float, float, float);
// These five designs take no gain. The wrappers drop the third argument so that they fit Design
// and can share a table with the peak and the shelves, which take it as it stands.
BiquadCoeffs lp(float f, float q, float, float sr) { return BiquadCoeffs::low_pass(f, q, sr); }
BiquadCoeffs hp(float f, float q, float, float sr) { return BiquadCoeffs::high_pass(f, q, sr); }
BiquadCoeffs bp(float f, float q, float, float sr) { return BiquadCoeffs::band_pass(f, q, sr); }
BiquadCoeffs notch(float f, float q, float, float sr) { return BiquadCoeffs::notch(f, q, sr); }
BiquadCoeffs ap(float f, float q, float, float sr) { return BiquadCoeffs::all_pass(f, q, sr); }

// A design added here joins the stability grid only; the analytic test needs its own entry with a
// prototype.
const struct {
  const char* name;
  Design design;
} kDesigns[] = {
    {"low_pass", lp},   {"high_pass", hp},   {"band_pass", bp},   {"notch", notch},
    {"all_pass", ap},   {"peak", BiquadCoeffs::peak}, {"low_shelf", BiquadCoeffs::low_shelf},
    {"high_shelf", BiquadCoeffs::high_shelf},
};

TEST(BiquadCoeffs, InputsAreClampedAsStated) {
  const CosAlpha low = biquad_cos_alpha(0.0f, 1.0f, 48000.0f);
  const CosAlpha at_floor = biquad_cos_alpha(0.96f, 1.0f, 48000.0f);  // 2e-5 of 48 kHz
  // Near rather than equal, since 0.96f over 48000 need not round to exactly the floor ratio.
  EXPECT_NEAR(low.cos_w0, at_floor.cos_w0, 1e-15);
  EXPECT_TRUE(same(BiquadCoeffs::low_pass(kBiquadNaN, 1.0f, 48000.0f), BiquadCoeffs::low_pass(0.0f, 1.0f, 48000.0f)));
  // Above Nyquist designs just below it, never at the wrapped 0.625.
  const auto high = BiquadCoeffs::low_pass(30000.0f, 0.7f, 48000.0f);
  // 23976 Hz is 0.4995 of the rate, the highest ratio a design is expected to use; infinity must
  // land there too.
  EXPECT_TRUE(same(high, BiquadCoeffs::low_pass(23976.0f, 0.7f, 48000.0f)));
  EXPECT_TRUE(same(high, BiquadCoeffs::low_pass(kBiquadInf, 0.7f, 48000.0f)));
  EXPECT_TRUE(same(BiquadCoeffs::low_pass(1000.0f, 0.0f, 48000.0f), BiquadCoeffs::low_pass(1000.0f, 0.02f, 48000.0f)));
  EXPECT_TRUE(same(BiquadCoeffs::low_pass(1000.0f, kBiquadInf, 48000.0f), BiquadCoeffs::low_pass(1000.0f, 1000.0f, 48000.0f)));
  EXPECT_TRUE(same(BiquadCoeffs::low_pass(1000.0f, -3.0f, 48000.0f), BiquadCoeffs::low_pass(1000.0f, 0.02f, 48000.0f)));
  // NaN has no nearest limit, so Q falls back to 0.7071, while infinity above goes to the ceiling
  // of 1000.
  EXPECT_TRUE(same(BiquadCoeffs::low_pass(1000.0f, kBiquadNaN, 48000.0f), BiquadCoeffs::low_pass(1000.0f, 0.7071f, 48000.0f)));
  // A rate below 1 (or NaN) counts as 1 Hz.
  EXPECT_TRUE(same(BiquadCoeffs::low_pass(0.1f, 1.0f, 0.0f), BiquadCoeffs::low_pass(0.1f, 1.0f, 1.0f)));
  EXPECT_TRUE(same(BiquadCoeffs::low_pass(0.1f, 1.0f, kBiquadNaN), BiquadCoeffs::low_pass(0.1f, 1.0f, 1.0f)));
  // Gain is expected to stop at 60 dB in both directions.
  EXPECT_TRUE(same(BiquadCoeffs::peak(1000.0f, 1.0f, 90.0f, 48000.0f), BiquadCoeffs::peak(1000.0f, 1.0f, 60.0f, 48000.0f)));
  EXPECT_TRUE(same(BiquadCoeffs::peak(1000.0f, 1.0f, -90.0f, 48000.0f), BiquadCoeffs::peak(1000.0f, 1.0f, -60.0f, 48000.0f)));
  // NaN gain: A = 1, numerator equals denominator, flat at every frequency.
  const auto flat = BiquadCoeffs::peak(1000.0f, 1.0f, kBiquadNaN, 48000.0f);
  // Coefficients are stored already divided by the leading denominator term, so equal polynomials
  // leave b0 at exactly 1.
  EXPECT_EQ(flat.b0, 1.0);
  EXPECT_EQ(flat.b1, flat.a1);
  EXPECT_EQ(flat.b2, flat.a2);
  for (float f : {20.0f, 1000.0f, 15000.0f}) EXPECT_NEAR(std::abs(flat.response(f, 48000.0f)), 1.0f, 1e-6f);
}

TEST(BiquadCoeffs, ResponseEdgeCases) {
  const BiquadCoeffs unity;
  // Default coefficients pass the signal unchanged, so the result must be exactly 0 dB even at
  // zero, at Nyquist, above the rate and below zero.
  for (float f : {0.0f, 100.0f, 24000.0f, 70000.0f, -5.0f}) EXPECT_EQ(unity.response_db(f, 48000.0f), 0.0f) << f;
  const auto notched = BiquadCoeffs::notch(1000.0f, 2.0f, 48000.0f);
  const float at_centre = notched.response_db(1000.0f, 48000.0f);
  // Rounding may keep the null from being a perfect zero, so any depth past -100 dB passes, but
  // the value must stay at or above the -144 dB floor instead of running to minus infinity.
  EXPECT_LT(at_centre, -100.0f);
  EXPECT_GE(at_centre, -144.0f);
  EXPECT_NEAR(BiquadCoeffs::band_pass(1000.0f, 2.0f, 48000.0f).response_db(1000.0f, 48000.0f), 0.0f, 1e-4f);
  // No rate: evaluated at w = 0.
  EXPECT_NEAR(std::abs(BiquadCoeffs::low_pass(1000.0f, 0.7f, 48000.0f).response(1000.0f, 0.0f)), 1.0f, 1e-6f);
  EXPECT_NEAR(std::abs(BiquadCoeffs::high_pass(1000.0f, 0.7f, 48000.0f).response(1000.0f, 0.0f)), 0.0f, 1e-6f);
  // Frequencies above the rate wrap around the circle.
  const auto l = BiquadCoeffs::low_pass(3000.0f, 0.7f, 48000.0f);
  const std::complex<float> wrapped = l.response(48000.0f + 500.0f, 48000.0f);
  const std::complex<float> direct = l.response(500.0f, 48000.0f);
  EXPECT_NEAR(wrapped.real(), direct.real(), 1e-5f);
  EXPECT_NEAR(wrapped.imag(), direct.imag(), 1e-5f);
}

// Each design's magnitude against the analog prototype it is warped from,
// evaluated with the bilinear frequency map: |H(e^jw)| = |Ha(j tan(w/2) / tan(w0/2))|.
TEST(BiquadCoeffs, DesignsMatchTheirAnalyticResponse) {
  const double sr = 48000.0;
  const double f0 = 2000.0;
  const double q = 1.5;
  const double db = 9.0;
  // The square root of the linear gain: 9 dB gives a = 1.679, and a * a = 2.818 is the full boost.
  const double a = std::pow(10.0, db / 40.0);
  // Dividing by this puts the prototype's corner at s = j when f equals f0; here it is tan(7.5°),
  // about 0.1317.
  const double k0 = std::tan(std::numbers::pi * f0 / sr);
  const struct {
    const char* name;
    BiquadCoeffs c;
    // A plain function pointer, so the lambdas below can't capture; q and a reach them as
    // arguments.
    std::complex<double> (*analog)(std::complex<double> s, double q, double a);
  } cases[] = {
      {"low_pass", BiquadCoeffs::low_pass(2000.0f, 1.5f, 48000.0f),
       [](std::complex<double> s, double qq, double) { return 1.0 / (s * s + s / qq + 1.0); }},
      {"high_pass", BiquadCoeffs::high_pass(2000.0f, 1.5f, 48000.0f),
       [](std::complex<double> s, double qq, double) { return s * s / (s * s + s / qq + 1.0); }},
      {"band_pass", BiquadCoeffs::band_pass(2000.0f, 1.5f, 48000.0f),
       [](std::complex<double> s, double qq, double) { return (s / qq) / (s * s + s / qq + 1.0); }},
      {"notch", BiquadCoeffs::notch(2000.0f, 1.5f, 48000.0f),
       [](std::complex<double> s, double qq, double) { return (s * s + 1.0) / (s * s + s / qq + 1.0); }},
      {"all_pass", BiquadCoeffs::all_pass(2000.0f, 1.5f, 48000.0f),
       [](std::complex<double> s, double qq, double) { return (s * s - s / qq + 1.0) / (s * s + s / qq + 1.0); }},
      {"peak", BiquadCoeffs::peak(2000.0f, 1.5f, 9.0f, 48000.0f),
       [](std::complex<double> s, double qq, double aa) {
         // At s = j the outer terms cancel and (aa / qq) over 1 / (aa * qq) leaves aa * aa, the
         // full boost at the centre.
         return (s * s + s * (aa / qq) + 1.0) / (s * s + s / (aa * qq) + 1.0);
       }},
      {"low_shelf", BiquadCoeffs::low_shelf(2000.0f, 1.5f, 9.0f, 48000.0f),
       [](std::complex<double> s, double qq, double aa) {
         const double r = std::sqrt(aa);
         // At s = 0 this is aa * aa, and for large s it tends to 1, so the boost sits below the
         // corner.
         return aa * (s * s + s * (r / qq) + aa) / (aa * s * s + s * (r / qq) + 1.0);
       }},
      {"high_shelf", BiquadCoeffs::high_shelf(2000.0f, 1.5f, 9.0f, 48000.0f),
       [](std::complex<double> s, double qq, double aa) {
         const double r = std::sqrt(aa);
         // The low shelf with its polynomials exchanged: 1 at s = 0 and aa * aa for large s.
         return aa * (aa * s * s + s * (r / qq) + 1.0) / (s * s + s * (r / qq) + aa);
       }},
  };
  for (const auto& c : cases) {
    // Steps of a quarter up from 25 Hz give 31 points, the last near 20.2 kHz, short of Nyquist,
    // where the tangent would blow up.
    for (double f = 25.0; f < 23000.0; f *= 1.25) {
      const std::complex<double> s(0.0, std::tan(std::numbers::pi * f / sr) / k0);
      const double want = std::abs(c.analog(s, q, a));
      const double got = std::abs(std::complex<double>(c.c.response(static_cast<float>(f), 48000.0f)));
      // The bound is relative where the gain exceeds 1 and absolute below it, so deep stop bands
      // and the notch don't demand impossible relative precision.
      ASSERT_NEAR(got, want, 2e-5 * std::max(1.0, want)) << c.name << " at " << f;
    }
  }
}

// Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2, for every design
// over a grid of frequencies, Qs and gains that includes the inputs no
// control should produce.
TEST(BiquadCoeffs, EveryDesignIsStableOverAGridOfInputs) {
  const float nan = kBiquadNaN;
  const float inf = kBiquadInf;
  // The values crowd Nyquist for 48 kHz from both sides, and the same list is run at the other
  // rates, where the limit falls elsewhere.
  const float freqs[] = {nan, -inf, -100.0f, 0.0f, 1.0f, 20.0f, 1000.0f, 23999.0f, 24000.0f, 30000.0f, 1e9f, inf};
  const float qs[] = {nan, -1.0f, 0.0f, 0.02f, 0.5f, 0.7071f, 10.0f, 1000.0f, 1e30f, inf};
  const float gains[] = {nan, -inf, -200.0f, -60.0f, 0.0f, 24.0f, 60.0f, 200.0f, inf};
  const float rates[] = {nan, -1.0f, 0.0f, 44100.0f, 48000.0f, 192000.0f};
  // 8 designs, 12 frequencies, 10 Qs, 9 gains and 6 rates make 51840 combinations; designs without
  // gain simply repeat across the gains.
  for (const auto& d : kDesigns) {
    for (float f : freqs) {
      for (float q : qs) {
        for (float g : gains) {
          for (float sr : rates) {
            const BiquadCoeffs c = d.design(f, q, g, sr);
            // The pole tests below read only a1 and a2, so a non-finite numerator would show up
            // only here.
            ASSERT_TRUE(std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1) &&
                        std::isfinite(c.a2))
                << d.name << " f=" << f << " q=" << q << " g=" << g << " sr=" << sr;
            // For a complex pair a2 is the squared pole radius, so it has to stay below 1.
            ASSERT_LT(std::fabs(c.a2), 1.0) << d.name << " f=" << f << " q=" << q << " g=" << g << " sr=" << sr;
            // Equivalent to the denominator being positive at both z = 1 and z = -1. Poles at 0.9
            // twice give a1 = -1.8 and a2 = 0.81, and 1.8 < 1.81 passes; a double pole at 1 gives
            // 2 against 2 and fails.
            ASSERT_LT(std::fabs(c.a1), 1.0 + c.a2) << d.name << " f=" << f << " q=" << q << " g=" << g << " sr=" << sr;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace pellam
