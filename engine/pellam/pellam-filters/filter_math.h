#pragma once
// Tangent prewarping and the octave ratio of audio-rate cutoff modulation,
// shared by the filter units. Both are fixed rational and polynomial forms in
// plain IEEE arithmetic, so every build computes the same coefficients.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace pellam {

// The highest cutoff angle any unit designs for, 0.45 pi: a little below
// Nyquist, where the prewarped tangent stays finite and the solves steady.
inline constexpr double kMaxFilterAngle = 1.413716694115407;

// lo, then hi: a NaN takes lo, and crossed bounds give hi rather than the
// undefined result std::clamp would.
inline float lower_then_upper(float x, float lo, float hi) { return std::min(std::max(lo, x), hi); }
inline double lower_then_upper(double x, double lo, double hi) { return std::min(std::max(lo, x), hi); }

// tan(2a) for a half angle a in [0, 0.7069]: a Pade form of tan a, then the
// double-angle rule, which keeps the form in its accurate range up to the
// cutoff bound of 0.45 pi.
inline double prewarp_tan(double a) {
  const double q = a * a;
  const double t = a * (135135.0 - 17325.0 * q + 378.0 * q * q - q * q * q) /
                   (135135.0 - 62370.0 * q + 3150.0 * q * q - 28.0 * q * q * q);
  return (t + t) / (1.0 - t * t);
}

// 2^m for an offset m already held to [-7, 7]: the whole octaves from the
// exponent bits, the fraction from seven terms of the exponential series,
// enough for a cutoff offset and cheap enough to run per sample.
inline double fm_octave_ratio(double m) {
  const double whole = std::floor(m);
  const double h = (m - whole) * 0.6931471805599453;
  const double series =
      1.0 + h * (1.0 + h * (0.5 + h * (1.0 / 6.0 + h * (1.0 / 24.0 + h * (1.0 / 120.0 +
                                                                           h * (1.0 / 720.0 + h * (1.0 / 5040.0)))))));
  const auto exponent = static_cast<std::uint64_t>(static_cast<std::int64_t>(whole) + 1023);
  return std::bit_cast<double>(exponent << 52) * series;
}

}  // namespace pellam
