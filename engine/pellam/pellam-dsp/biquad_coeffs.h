#pragma once
// Second-order filter designs (the cookbook formulas, in 64 bits) and the
// evaluation of a biquad's response. Every input is clamped so that any
// value a parameter or modulation can produce gives a stable, finite filter.

#include <complex>

namespace pellam {

struct CosAlpha {
  double cos_w0 = 1.0;
  double alpha = 0.0;
};

// cos w0 and alpha shared by every design: f/sr held to [2e-5, 0.4995] (never
// at or past Nyquist), Q floored at 0.02 (NaN as 0.7071), sr at least 1.
CosAlpha biquad_cos_alpha(float f, float q, float sr);

// Normalised by a0, for y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct BiquadCoeffs {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;

  static BiquadCoeffs low_pass(float f, float q, float sr);
  static BiquadCoeffs high_pass(float f, float q, float sr);
  // 0 dB at the centre.
  static BiquadCoeffs band_pass(float f, float q, float sr);
  static BiquadCoeffs notch(float f, float q, float sr);
  static BiquadCoeffs all_pass(float f, float q, float sr);
  // The gain is held to [-60, 60] dB; NaN counts as 0 dB.
  static BiquadCoeffs peak(float f, float q, float db, float sr);
  static BiquadCoeffs low_shelf(float f, float q, float db, float sr);
  static BiquadCoeffs high_shelf(float f, float q, float db, float sr);

  // H(e^jw) at f. Not clamped: frequencies past half the rate wrap around the
  // circle; sr <= 0 evaluates at w = 0.
  std::complex<float> response(float f, float sr) const;
  // |H| in dB through gain_to_db, so silence reads -144.
  float response_db(float f, float sr) const;
};

}  // namespace pellam
