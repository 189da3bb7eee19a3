#pragma once
// exp2_series and sin_turns_f32 over a block of lanes at once (the
// modulation runs them over the sixteen samples of a control period). Each lane goes through the very operations of the one-value routine
// in the very order, so every lane has its bits; but the lanes' chains of
// divisions are independent, so they overlap instead of waiting on one
// another.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

// out[l] = exp2_series(x[l]).
template <std::size_t N>
inline void exp2_series_lanes(const std::array<double, N>& x, std::array<double, N>& out) {
  static_assert(N <= 32, "the NaN marks are one bit per lane");
  std::array<double, N> b{};
  std::array<double, N> s{};
  std::array<double, N> t{};
  std::uint32_t nan = 0;
  for (std::size_t l = 0; l < N; ++l) {
    double v = x[l];
    if (std::isnan(v)) {
      nan |= std::uint32_t{1} << l;
      v = 0.0;
    }
    v = v < -1022.0 ? -1022.0 : (v > 1023.0 ? 1023.0 : v);
    const auto n = static_cast<std::int64_t>(std::floor(v));
    const double f = v - static_cast<double>(n);
    b[l] = f * kLn2;
    s[l] = 1.0 + b[l];
    t[l] = b[l];
    out[l] = std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
  }
  for (int k = 2; k <= 20; ++k) {
    const double kd = static_cast<double>(k);
    for (std::size_t l = 0; l < N; ++l) {
      t[l] = (t[l] * b[l]) / kd;
      s[l] = s[l] + t[l];
    }
  }
  for (std::size_t l = 0; l < N; ++l) out[l] = (nan >> l & 1u) != 0 ? 0.0 : out[l] * s[l];
}

// out[l] = sin_turns_f32(x[l]).
template <std::size_t N>
inline void sin_turns_f32_lanes(const std::array<float, N>& x, std::array<float, N>& out) {
  static_assert(N <= 32, "the zero marks are one bit per lane");
  std::array<double, N> q{};
  std::array<double, N> s{};
  std::array<double, N> t{};
  std::uint32_t zero = 0;
  for (std::size_t l = 0; l < N; ++l) {
    double v = x[l];
    if (!std::isfinite(x[l]) || std::fabs(v) >= 4e15) {
      zero |= std::uint32_t{1} << l;
      v = 0.0;
    }
    double r = v - std::floor(v + 0.5);
    if (r > 0.25) {
      r = 0.5 - r;
    } else if (r < -0.25) {
      r = -0.5 - r;
    }
    const double theta = r * kTwoPiTurns;
    q[l] = theta * theta;
    s[l] = theta;
    t[l] = theta;
  }
  for (const double d : kSinTurnsDivisors) {
    for (std::size_t l = 0; l < N; ++l) {
      t[l] = (t[l] * q[l]) / d;
      s[l] = s[l] + t[l];
    }
  }
  for (std::size_t l = 0; l < N; ++l) {
    out[l] = (zero >> l & 1u) != 0 ? 0.0f : static_cast<float>(s[l]);
  }
}

}  // namespace pellam
