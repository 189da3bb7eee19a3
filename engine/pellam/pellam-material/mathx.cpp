/*
 * Computes sines, logarithms, powers and the Kaiser window from basic arithmetic, bit patterns and
 * short series, leaving only rounding, square roots and number tests to the standard library. Each
 * function first brings its argument into a small range where its series converges quickly, then
 * undoes that step. Nothing is kept between calls.
 */
#include "engine/pellam/pellam-material/mathx.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/saturating.h"

namespace pellam::mathx {
namespace {

// Taylor terms up to r^27 for r in [-pi/2, pi/2], summed from the first.
double sine_series(double r) {
  // Each divisor is 2k(2k+1), from 2*3 to 26*27, so a term follows from the last without
  // factorials.
  constexpr double kDivisors[] = {6, 20, 42, 72, 110, 156, 210, 272, 342, 420, 506, 600, 702};
  const double minus_r2 = -(r * r);
  double term = r;
  double sum = r;
  for (const double divisor : kDivisors) {
    term = term * (minus_r2 / divisor);
    sum += term;
  }
  return sum;
}

// 2^n for -1022 <= n <= 1023, straight from the exponent bits.
double power_of_two(int n) {
  // The biased exponent must stay within 1 to 2046; outside that the bits no longer spell a power
  // of two.
  return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

}  // namespace

double sin(double x) {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  // Takes off the nearest whole turn, leaving r within half a turn: 5 becomes about -1.283. The
  // folds below then use sin(pi - r) = sin(r) to reach the series' range.
  double r = (x / kTwoPi - std::floor(x / kTwoPi + 0.5)) * kTwoPi;
  if (r > kHalfPi) {
    r = kPi - r;
  } else if (r < -kHalfPi) {
    r = -kPi - r;
  }
  return sine_series(r);
}

// Takes turns, not radians, and folds once without wrapping, so u must lie within -0.75 to 0.75:
// 0.4 folds to 0.1.
double sin_turns(double u) {
  if (u > 0.25) {
    u = 0.5 - u;
  } else if (u < -0.25) {
    u = -0.5 - u;
  }
  return sine_series(u * kTwoPi);
}

double sinc(double x) {
  if (std::fabs(x) < 1e-12) return 1.0;
  const double y = x * kPi;
  return sin(y) / y;
}

double ln(double x) {
  if (std::isnan(x) || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  int exponent_offset = 0;
  // A subnormal has no implicit leading one, so it is scaled into the normal range and the
  // exponent corrected by 54.
  if (x < std::numeric_limits<double>::min()) {
    x *= 18014398509481984.0;  // 2^54
    exponent_offset = -54;
  }
  const auto bits = std::bit_cast<std::uint64_t>(x);
  int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023 + exponent_offset;
  double m = std::bit_cast<double>((bits & 0x000f'ffff'ffff'ffffull) | 0x3ff0'0000'0000'0000ull);
  // Keeps m between about 0.707 and 1.414, so c stays under 0.172 in size. For x = 3, m = 1.5 and
  // e = 1 become 0.75 and 2.
  if (m > 1.4142135623730951) {
    m *= 0.5;
    e += 1;
  }
  const double c = (m - 1.0) / (m + 1.0);
  const double c2 = c * c;
  double power = c;
  double s = c;
  for (int k = 3; k <= 29; k += 2) {
    power *= c2;
    s += power / k;
  }
  return static_cast<double>(e) * kLn2 + 2.0 * s;
}

double pow(double a, double b) {
  if (b == 0.0) return 1.0;
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  // Whole exponents go by repeated squaring, which also gives negative bases their sign: b = 10
  // multiplies a^2 by a^8.
  if (std::fabs(b) <= 1024.0 && std::floor(b) == b) {
    auto remaining = static_cast<std::uint32_t>(std::fabs(b));
    double result = 1.0;
    double power = a;
    while (remaining != 0) {
      if ((remaining & 1u) != 0) result *= power;
      power *= power;
      remaining >>= 1;
    }
    return b < 0.0 ? 1.0 / result : result;
  }
  if (a < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (a == 0.0) return b > 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  const double y = b * ln(a);
  if (std::isnan(y)) return y;
  if (y > 709.78) return std::numeric_limits<double>::infinity();
  if (y < -745.0) return 0.0;
  int n = common::saturating_nearest<std::int32_t>(y / kLn2);
  // ln 2 is split in two so that n times the high part is exact and r keeps its low digits.
  const double r = (y - n * 0.6931471803691238) - n * 1.9082149292705877e-10;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 17; ++k) {
    term = term * (r / k);
    sum += term;
  }
  // n can reach 1024 or -1075, beyond what power_of_two can encode, so 1000 is peeled off first.
  while (n > 1000) {
    sum *= power_of_two(1000);
    n -= 1000;
  }
  while (n < -1000) {
    sum *= power_of_two(-1000);
    n += 1000;
  }
  return sum * power_of_two(n);
}

double bessel_i0(double x) {
  const double q = x * x / 4.0;
  double sum = 1.0 + q;
  double term = q;
  for (int k = 2; k <= 501; ++k) {
    if (term < 1e-17 * sum) break;
    term = (q / (static_cast<double>(k) * k)) * term;
    sum += term;
  }
  return sum;
}

double kaiser(double n, double beta, double i0_of_beta) {
  // Written as a negation so that NaN also gives 0, as do the edges themselves.
  if (!(std::fabs(n) < 1.0)) return 0.0;
  return bessel_i0(beta * std::sqrt(1.0 - n * n)) / i0_of_beta;
}

double kaiser(double n, double beta) { return kaiser(n, beta, bessel_i0(beta)); }

}  // namespace pellam::mathx
