/*
 * Computes the state-variable filter's gains in double from the tangent of half the cutoff's angle
 * and narrows them to float at the end. A new filter starts from a 1000 Hz design.
 */
#include "engine/pellam/pellam-fx/svf.h"

#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {

SvfCoeffs SvfCoeffs::design(float frequency, float q, float sample_rate) {
  const double rate = sample_rate > 1.0f ? static_cast<double>(sample_rate) : 1.0;
  const double ratio = static_cast<double>(frequency) / rate;
  // Held short of Nyquist, where the prewarped tangent runs off to infinity.
  double w = 1e-5;
  if (ratio == ratio) w = 0.5 * (ratio < 2e-5 ? 2e-5 : (ratio > 0.4999 ? 0.4999 : ratio));
  const SinCos sc = sincos_turns(w);
  const double g = sc.sin / sc.cos;
  double k = 1.0 / 0.7071;
  // A NaN Q keeps the default damping. A Q of 0.02 or less, negatives included, counts as 0.02, so
  // k never exceeds 50.
  if (q == q) k = 1.0 / (q > 0.02f ? static_cast<double>(q) : 0.02);
  const double a1 = 1.0 / (1.0 + g * (g + k));
  const double a2 = g * a1;
  const double a3 = g * g * a1;
  return SvfCoeffs{static_cast<float>(a1), static_cast<float>(a2), static_cast<float>(a3), static_cast<float>(k)};
}

Svf::Svf() : coeffs(SvfCoeffs::design(1000.0f, 0.7071068f, 48000.0f)) {}

}  // namespace pellam
