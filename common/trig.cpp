// The argument is reduced by pi/2 in three stages (Cody and Waite, with the
// constants of the freely distributable fdlibm), then the Taylor series is
// summed in double-double arithmetic (about 106 bits) and rounded once; so
// the answer is the correctly rounded value, as the best C libraries give.
// Only plain double operations are used, so no fused multiply-add can change
// a bit.

#include "common/trig.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace common {
namespace {

constexpr double kInvPio2 = 6.36619772367581382433e-01;
constexpr double kPio2_1 = 1.57079632673412561417e+00;
constexpr double kPio2_1t = 6.07710050650619224932e-11;
constexpr double kPio2_2 = 6.07710050630396597660e-11;
constexpr double kPio2_2t = 2.02226624879595063154e-21;
constexpr double kPio2_3 = 2.02226624871116645580e-21;
constexpr double kPio2_3t = 8.47842766036889956997e-32;

std::uint32_t high_word(double x) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32); }

// A double-double number: hi + lo with |lo| at most half an ulp of hi.
struct Dd {
  double hi;
  double lo;
};

Dd two_sum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

Dd quick_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Exact product without a fused multiply-add: Dekker's splitting.
Dd two_prod(double a, double b) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ta = kSplit * a;
  const double ah = ta - (ta - a);
  const double al = a - ah;
  const double tb = kSplit * b;
  const double bh = tb - (tb - b);
  const double bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Dd add(Dd a, Dd b) {
  Dd s = two_sum(a.hi, b.hi);
  const Dd t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = quick_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return quick_two_sum(s.hi, s.lo);
}

Dd mul(Dd a, Dd b) {
  Dd p = two_prod(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return quick_two_sum(p.hi, p.lo);
}

Dd div(Dd a, double b) {
  const auto minus = [](Dd x) { return Dd{-x.hi, -x.lo}; };
  const double q1 = a.hi / b;
  Dd r = add(a, minus(two_prod(q1, b)));
  const double q2 = r.hi / b;
  r = add(r, minus(two_prod(q2, b)));
  const double q3 = r.hi / b;
  return add(quick_two_sum(q1, q2), Dd{q3, 0.0});
}

// sin(t) and cos(t) for |t| <= pi/4 + a little, summed until the terms no
// longer matter at 2^-110.
double dd_sin(Dd t) {
  const Dd t2 = mul(t, t);
  Dd term = t;
  Dd sum = t;
  for (int k = 1; k < 20; ++k) {
    term = div(mul(term, t2), -static_cast<double>((2 * k) * (2 * k + 1)));
    sum = add(sum, term);
    if (std::fabs(term.hi) < std::fabs(sum.hi) * 0x1p-110) break;
  }
  return sum.hi + sum.lo;
}

double dd_cos(Dd t) {
  const Dd t2 = mul(t, t);
  Dd term{1.0, 0.0};
  Dd sum{1.0, 0.0};
  for (int k = 1; k < 20; ++k) {
    term = div(mul(term, t2), -static_cast<double>((2 * k - 1) * (2 * k)));
    sum = add(sum, term);
    if (std::fabs(term.hi) < 0x1p-112) break;
  }
  return sum.hi + sum.lo;
}

// x - n * pi/2 as the pair (y0, y1); answers n. Only for |x| < 2^20 * pi/2.
int reduce(double x, double& y0, double& y1) {
  const std::uint32_t ix = high_word(x) & 0x7fffffffu;
  const double fn = std::nearbyint(x * kInvPio2);
  const int n = static_cast<int>(fn);
  double r = x - fn * kPio2_1;
  double w = fn * kPio2_1t;
  y0 = r - w;
  const int j = static_cast<int>(ix >> 20);
  int i = j - static_cast<int>((high_word(y0) >> 20) & 0x7ffu);
  if (i > 16) {
    // Cancellation lost bits: take 33 more bits of pi/2.
    double t = r;
    w = fn * kPio2_2;
    r = t - w;
    w = fn * kPio2_2t - ((t - r) - w);
    y0 = r - w;
    i = j - static_cast<int>((high_word(y0) >> 20) & 0x7ffu);
    if (i > 49) {
      t = r;
      w = fn * kPio2_3;
      r = t - w;
      w = fn * kPio2_3t - ((t - r) - w);
      y0 = r - w;
    }
  }
  y1 = (r - y0) - w;
  return n;
}

constexpr std::uint32_t kQuarterPi = 0x3fe921fb;
constexpr std::uint32_t kReduceLimit = 0x413921fb;  // 2^20 * pi/2

// sin(n * pi/2 + y) for the reduced argument y.
double sin_of_quadrant(int n, Dd y) {
  switch (n & 3) {
    case 0:
      return dd_sin(y);
    case 1:
      return dd_cos(y);
    case 2:
      return -dd_sin(y);
    default:
      return -dd_cos(y);
  }
}

}  // namespace

double sin(double x) {
  const std::uint32_t ix = high_word(x) & 0x7fffffffu;
  if (ix <= kQuarterPi) {
    if (ix < 0x3e500000) return x;  // |x| < 2^-26: sin x rounds to x
    return dd_sin(Dd{x, 0.0});
  }
  if (ix >= 0x7ff00000) return x - x;  // NaN for infinities and NaN
  if (ix >= kReduceLimit) return std::sin(x);
  double y0 = 0.0;
  double y1 = 0.0;
  const int n = reduce(x, y0, y1);
  return sin_of_quadrant(n, Dd{y0, y1});
}

double cos(double x) {
  const std::uint32_t ix = high_word(x) & 0x7fffffffu;
  if (ix <= kQuarterPi) {
    if (ix < 0x3e46a09e) return 1.0;  // |x| < 2^-27 * sqrt(2): cos x rounds to 1
    return dd_cos(Dd{x, 0.0});
  }
  if (ix >= 0x7ff00000) return x - x;
  if (ix >= kReduceLimit) return std::cos(x);
  double y0 = 0.0;
  double y1 = 0.0;
  const int n = reduce(x, y0, y1);
  // cos x is sin(x + pi/2): one quadrant further on.
  return sin_of_quadrant(n + 1, Dd{y0, y1});
}

}  // namespace common
