#pragma once
// Powers of two, logarithms, sines and tanh from fixed series in plain IEEE
// arithmetic, in a fixed order of operations: the C library's versions round
// differently between platforms, and a Sound must render the same bits in
// every build. Every routine is total (NaN and the infinities give stated
// values), keeps no state and may run per sample on the audio thread.

#include <bit>
#include <cmath>
#include <cstdint>

namespace pellam {

inline constexpr double kLn2 = 0.6931471805599453;
// log10 x is log2_series(x) × kLog10Of2.
inline constexpr double kLog10Of2 = 0.3010299956639812;
inline constexpr double kLog2E = 1.4426950408889634;
inline constexpr double kTwoPiTurns = 6.283185307179586;

// 2^x. NaN gives 0; x is held to [-1022, 1023], so the result is always a
// normal number (never 0, a subnormal or infinity).
inline double exp2_series(double x) {
  if (std::isnan(x)) return 0.0;
  x = x < -1022.0 ? -1022.0 : (x > 1023.0 ? 1023.0 : x);
  const auto n = static_cast<std::int64_t>(std::floor(x));
  const double f = x - static_cast<double>(n);
  const double b = f * kLn2;
  double s = 1.0 + b;
  double t = b;
  for (int k = 2; k <= 20; ++k) {
    t = (t * b) / static_cast<double>(k);
    s = s + t;
  }
  const double whole = std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
  return whole * s;
}

// log2 x. NaN, 0 and negatives give -1074 (the smallest subnormal's
// exponent), +infinity gives 1024.
inline double log2_series(double x) {
  if (std::isnan(x) || x <= 0.0) return -1074.0;
  if (std::isinf(x)) return 1024.0;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  std::int64_t e = 0;
  if (bits < (std::uint64_t{1} << 52)) {
    // Subnormal: scaled by 2^54 its exponent field becomes meaningful.
    bits = std::bit_cast<std::uint64_t>(x * 18014398509481984.0);
    e = static_cast<std::int64_t>(bits >> 52) - 1077;
  } else {
    e = static_cast<std::int64_t>(bits >> 52) - 1023;
  }
  double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  // Folding into (sqrt(1/2), sqrt(2)] keeps |d| below 0.1716, where 15 odd
  // terms reach the last bit.
  if (m > 1.4142135623730951) {
    m = m * 0.5;
    e += 1;
  }
  const double d = (m - 1.0) / (m + 1.0);
  const double d2 = d * d;
  double power = d;
  double sum = d;
  for (int k = 3; k <= 29; k += 2) {
    power = power * d2;
    sum = sum + power / static_cast<double>(k);
  }
  return (sum + sum) * kLog2E + static_cast<double>(e);
}

inline float exp2_f32(float x) { return static_cast<float>(exp2_series(x)); }
inline float log2_f32(float x) { return static_cast<float>(log2_series(x)); }

// 10^(dB/20); -144 dB and below (and NaN) are silence.
inline float db_to_gain(float db) {
  if (std::isnan(db) || db <= -144.0f) return 0.0f;
  return static_cast<float>(exp2_series(static_cast<double>(db) * 0.1660964047443681));
}

// 20 log10 g, floored at -144 dB; 0, negatives and NaN give -144.
inline float gain_to_db(float gain) {
  if (!(gain > 0.0f)) return -144.0f;
  const double r = log2_series(gain) * 20.0 / 3.321928094887362;
  return r < -144.0 ? -144.0f : static_cast<float>(r);
}

// 2^(cents/1200); a NaN detune gives 0.
inline float cents_to_ratio(float cents) { return static_cast<float>(exp2_series(static_cast<double>(cents) / 1200.0)); }

// The sine series' divisors, -(2k)(2k + 1): each term is the one before
// times theta^2 over the next.
inline constexpr double kSinTurnsDivisors[] = {-6.0,   -20.0,  -42.0,  -72.0,  -110.0,
                                               -156.0, -210.0, -272.0, -342.0, -420.0};

// sin(2 pi x) for x in turns. NaN and |x| >= 4e15 (where no fraction of a
// turn is left) give 0.
inline double sin_turns(double x) {
  if (std::isnan(x) || std::fabs(x) >= 4e15) return 0.0;
  double r = x - std::floor(x + 0.5);
  if (r > 0.25) {
    r = 0.5 - r;
  } else if (r < -0.25) {
    r = -0.5 - r;
  }
  const double theta = r * kTwoPiTurns;
  const double q = theta * theta;
  double s = theta;
  double t = theta;
  for (double d : kSinTurnsDivisors) {
    t = (t * q) / d;
    s = s + t;
  }
  return s;
}

inline float sin_turns_f32(float x) {
  if (!std::isfinite(x)) return 0.0f;
  return static_cast<float>(sin_turns(x));
}

inline float cos_turns_f32(float x) {
  if (!std::isfinite(x)) return 1.0f;
  return static_cast<float>(sin_turns(static_cast<double>(x) + 0.25));
}

// tanh x: an odd series near 0 (where e^2a - 1 would cancel), the
// exponential form up to 20, and 1 beyond, where the f32 result is 1.
inline float tanh_f32(float x) {
  if (std::isnan(x)) return 0.0f;
  const double a = std::fabs(static_cast<double>(x));
  double result = 1.0;
  if (a < 0.04) {
    const double s = a * a;
    result = a * (1.0 - s * (0.3333333333333333 - s * (0.13333333333333333 - s * (0.05396825396825397 - s * 0.021869488536155203))));
  } else if (a <= 20.0) {
    const double e = exp2_series((a + a) * kLog2E);
    result = (e - 1.0) / (e + 1.0);
  }
  return static_cast<float>(x < 0.0f ? -result : result);
}

}  // namespace pellam
