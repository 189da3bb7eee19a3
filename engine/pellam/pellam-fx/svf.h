#pragma once
// The topology-preserving state-variable filter's design and state.

namespace pellam {

struct SvfCoeffs {
  float a1 = 0.0f;
  float a2 = 0.0f;
  float a3 = 0.0f;
  float k = 0.0f;  // damping, 1/Q

  static SvfCoeffs design(float frequency, float q, float sample_rate);
};

struct Svf {
  Svf();

  SvfCoeffs coeffs;
  float ic1eq = 0.0f;
  float ic2eq = 0.0f;
};

}  // namespace pellam
