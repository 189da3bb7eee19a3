/*
 * Turns a frequency, Q and, for the peak and shelves, a gain in dB into second-order filter
 * coefficients, and evaluates their response. Each design takes the cosine and alpha from
 * biquad_cos_alpha, which bounds the inputs, and passes six raw coefficients through normalised.
 * The response methods then read the stored five.
 */
#include "engine/pellam/pellam-dsp/biquad_coeffs.h"

#include <cmath>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {
namespace {

// a0 is divided out and not stored; response counts on it being 1.
BiquadCoeffs normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// 10^(dB/40), the amplitude of the peak and shelf designs.
double shelf_amplitude(float db) {
  float d = std::isnan(db) ? 0.0f : db;
  d = d < -60.0f ? -60.0f : (d > 60.0f ? 60.0f : d);
  // Half the dB, because the designs reach a squared: 12 dB gives a of about 2, and a peak gain of
  // about 4, which is 12 dB.
  return db_to_gain(d * 0.5f);
}

}  // namespace

CosAlpha biquad_cos_alpha(float f, float q, float sr) {
  const float rate = std::isnan(sr) || sr < 1.0f ? 1.0f : sr;
  double r = static_cast<double>(f) / static_cast<double>(rate);
  // Keeps the angle strictly between 0 and half a turn, so the sine and alpha stay positive. At 48
  // kHz the limits are 0.96 Hz and 23976 Hz; a NaN ratio takes the lower one.
  if (std::isnan(r) || r < 2e-5) r = 2e-5;
  if (r > 0.4995) r = 0.4995;
  const SinCos w = sincos_turns(r);
  float quality = std::isnan(q) ? 0.7071f : q;
  // Also catches zero and negative Q; alpha can then be at most 1 / 0.04 = 25.
  if (quality < 0.02f) quality = 0.02f;
  return {w.cos, w.sin / (2.0 * static_cast<double>(quality))};
}

BiquadCoeffs BiquadCoeffs::low_pass(float f, float q, float sr) {
  const auto [c, alpha] = biquad_cos_alpha(f, q, sr);
  return normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoeffs BiquadCoeffs::high_pass(float f, float q, float sr) {
  const auto [c, alpha] = biquad_cos_alpha(f, q, sr);
  return normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoeffs BiquadCoeffs::band_pass(float f, float q, float sr) {
  const auto [c, alpha] = biquad_cos_alpha(f, q, sr);
  return normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoeffs BiquadCoeffs::notch(float f, float q, float sr) {
  const auto [c, alpha] = biquad_cos_alpha(f, q, sr);
  return normalised(1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoeffs BiquadCoeffs::all_pass(float f, float q, float sr) {
  const auto [c, alpha] = biquad_cos_alpha(f, q, sr);
  // The numerator is the denominator in reverse order, which leaves the magnitude at 1 and turns
  // only the phase.
  return normalised(1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoeffs BiquadCoeffs::peak(float f, float q, float db, float sr) {
  const auto [c, alpha] = biquad_cos_alpha(f, q, sr);
  const double a = shelf_amplitude(db);
  // At 0 dB a is 1, numerator and denominator match, and the filter passes its input unchanged.
  return normalised(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

BiquadCoeffs BiquadCoeffs::low_shelf(float f, float q, float db, float sr) {
  const auto [c, alpha] = biquad_cos_alpha(f, q, sr);
  const double a = shelf_amplitude(db);
  const double k = 2.0 * std::sqrt(a) * alpha;
  // At 0 Hz the sums reduce to 4a²(1 - c) over 4(1 - c), a gain of a squared; high_shelf mirrors
  // this at half the rate.
  return normalised(a * ((a + 1.0) - (a - 1.0) * c + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                    a * ((a + 1.0) - (a - 1.0) * c - k), (a + 1.0) + (a - 1.0) * c + k,
                    -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - k);
}

BiquadCoeffs BiquadCoeffs::high_shelf(float f, float q, float db, float sr) {
  const auto [c, alpha] = biquad_cos_alpha(f, q, sr);
  const double a = shelf_amplitude(db);
  const double k = 2.0 * std::sqrt(a) * alpha;
  return normalised(a * ((a + 1.0) + (a - 1.0) * c + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                    a * ((a + 1.0) + (a - 1.0) * c - k), (a + 1.0) - (a - 1.0) * c + k,
                    2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - k);
}

std::complex<float> BiquadCoeffs::response(float f, float sr) const {
  // A zero, negative or NaN rate reads the response at 0 Hz.
  const double x = sr > 0.0f ? static_cast<double>(f) / static_cast<double>(sr) : 0.0;
  const SinCos w1 = sincos_turns(x);
  const SinCos w2 = sincos_turns(2.0 * x);
  // e^(-jw) = cos w - j sin w.
  const double n_re = b0 + b1 * w1.cos + b2 * w2.cos;
  const double n_im = -(b1 * w1.sin) - b2 * w2.sin;
  const double d_re = 1.0 + a1 * w1.cos + a2 * w2.cos;
  const double d_im = -(a1 * w1.sin) - a2 * w2.sin;
  const double den = d_re * d_re + d_im * d_im;
  // Written as a negated test so that a NaN denominator gives 0 as well as a zero one.
  if (!(den > 0.0)) return {0.0f, 0.0f};
  return {static_cast<float>((n_re * d_re + n_im * d_im) / den), static_cast<float>((n_im * d_re - n_re * d_im) / den)};
}

float BiquadCoeffs::response_db(float f, float sr) const {
  const std::complex<float> h = response(f, sr);
  const float re = h.real();
  const float im = h.imag();
  return gain_to_db(std::sqrt(re * re + im * im));
}

}  // namespace pellam
