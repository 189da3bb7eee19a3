#pragma once
// Faster forms of the functions the voices call every sample or every
// block, each well inside 2 ulp of a 32-bit float of the exact function over
// the range its callers use, for the renders that may compute their formulas
// to within that error. The exact forms stay one switch away
// (exact_formulas), as the tests' reference.
//
// tanh and the sine of turns are on doubles; 2^x and tan x are plain IEEE
// operations that vectorise, on one double or on a pair of lanes. Each lane
// does the same operations in the same order, so a lane gives what the
// scalar form gives. The fits of 2^x and tan x are remade by
// engine/src/dsp/fit_fast_math.py.

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#if defined(__GNUC__)
#define FAST_MATH_INLINE [[gnu::always_inline]] inline
#else
#define FAST_MATH_INLINE inline
#endif

namespace engine {

// tanh: near zero its odd series to the ninth power (the next term is under
// 1e-8 of the value there), above that 1 - 2 / (1 + e^2|x|), which loses
// nothing to cancellation while the result is at least a quarter. NaN for
// NaN, +-1 far out.
inline double voice_tanh(double x) {
  const double a = std::fabs(x);
  if (a < 0.25) {
    const double x2 = x * x;
    return x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0)))));
  }
  return std::copysign(1.0 - 2.0 / (1.0 + std::exp(2.0 * a)), x);
}

// sin(2 pi turns) for turns in [-1, 2], as an oscillator's phase is: folded
// onto the quarter wave about zero, where the sine's series to the
// nineteenth power is within 3e-16. The fold's subtractions are exact.
inline double voice_sin_turns(double turns) {
  double r = turns - std::round(turns);  // [-0.5, 0.5]
  if (r > 0.25) {
    r = 0.5 - r;
  } else if (r < -0.25) {
    r = -0.5 - r;
  }
  const double x = 2.0 * std::numbers::pi * r;
  const double x2 = x * x;
  double p = -1.0 / 121645100408832000.0;  // -1/19!
  p = p * x2 + 1.0 / 355687428096000.0;
  p = p * x2 - 1.0 / 1307674368000.0;
  p = p * x2 + 1.0 / 6227020800.0;
  p = p * x2 - 1.0 / 39916800.0;
  p = p * x2 + 1.0 / 362880.0;
  p = p * x2 - 1.0 / 5040.0;
  p = p * x2 + 1.0 / 120.0;
  p = p * x2 - 1.0 / 6.0;
  p = p * x2 + 1.0;
  return x * p;
}

// The exact forms while the tests ask for them, the fast ones otherwise;
// the callers read the switch once a call.
inline double voice_tanh(double x, bool exact) { return exact ? std::tanh(x) : voice_tanh(x); }
inline double voice_sin_turns(double turns, bool exact) {
  return exact ? std::sin(2.0 * std::numbers::pi * turns) : voice_sin_turns(turns);
}

#if defined(__GNUC__)
using DoublePair = double __attribute__((vector_size(16)));
using DoublePairMask = long long __attribute__((vector_size(16)));
using DoublePairBits = unsigned long long __attribute__((vector_size(16)));

inline DoublePairBits lane_bits(DoublePair x) { return (DoublePairBits)x; }
inline DoublePair lane_from_bits(DoublePairBits b) { return (DoublePair)b; }
inline DoublePair lane_splat(double v, DoublePair) { return DoublePair{v, v}; }
#endif

inline std::uint64_t lane_bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double lane_from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }
// v in every lane of the second argument's type.
inline double lane_splat(double v, double) { return v; }

// Held to [-1000, 1000], where the result stays a normal number: every
// octave count the Norb44 voice meets beyond that ends on one of the cutoff's
// bounds either way. Not-a-number lands on the lower bound.
inline constexpr double kExp2NearLimit = 1000.0;

// 2^x: x = n + f with n the nearest integer and |f| <= 1/2, 2^f from a
// polynomial of degree 8 fitted to it there (Chebyshev nodes; 1.1e-12
// relative at most), and 2^n assembled in the exponent field.
template <class T>
FAST_MATH_INLINE T exp2_near(T x) {
  // 1.5 * 2^52: adding it rounds to an integer held in the low mantissa bits.
  constexpr double kRound = 6755399441055744.0;
  const T lo = lane_splat(-kExp2NearLimit, x);
  const T hi = lane_splat(kExp2NearLimit, x);
  x = lo < x ? x : lo;
  x = hi < x ? hi : x;
  const T shifted = x + kRound;
  const T f = x - (shifted - kRound);
  T p = f * 1.3255224878668817e-6 + 1.5310079402249297e-5;
  p = p * f + 1.5403455852453839e-4;
  p = p * f + 1.3333450568000646e-3;
  p = p * f + 9.6181291594025582e-3;
  p = p * f + 5.550410941205933e-2;
  p = p * f + 2.4022650695812988e-1;
  p = p * f + 6.9314718054593345e-1;
  p = p * f + 1.0;
  // The low twelve bits of the rounded sum hold n + 1023 once 1023 is added
  // (the sum's 2^51 bit is a multiple of 4096).
  const auto scale = lane_from_bits((lane_bits(shifted) + 1023u) << 52);
  return p * scale;
}

// tanh as voice_tanh has it, with e^2|x| from exp2_near: a pair of lanes
// takes one polynomial and one division for both. Within 1e-12 of
// voice_tanh; +-1 for an infinite x, and for a NaN (exp2_near reads it as
// its lower bound).
template <class T>
FAST_MATH_INLINE T tanh_near(T x) {
  constexpr std::uint64_t kSign = 0x8000000000000000u;
  const auto sign = lane_bits(x) & kSign;
  const T a = lane_from_bits(lane_bits(x) & ~kSign);
  const T x2 = x * x;
  const T series = x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0)))));
  const T far = 1.0 - 2.0 / (1.0 + exp2_near(a * (2.0 * std::numbers::log2e)));
  const T signed_far = lane_from_bits(lane_bits(far) | sign);
  return a < 0.25 ? series : signed_far;
}

// tan x for 0 <= x <= 0.45 pi (a filter's warped cutoff): sin x / x and
// cos x as polynomials in x^2 fitted over that range (degrees 5 and 6;
// 6.9e-12 and 1.1e-12 relative at most, the cosine's down to its 0.156 at
// the top).
template <class T>
FAST_MATH_INLINE T tan_near(T x) {
  const T y = x * x;
  T s = y * -2.4106235351002127e-8 + 2.7536174954695366e-6;
  s = s * y - 1.9841051316456221e-4;
  s = s * y + 8.3333323111737257e-3;
  s = s * y - 1.6666666649168281e-1;
  s = s * y + 9.999999999951434e-1;
  T c = y * 2.0088413598739061e-9 - 2.7535780242692886e-7;
  c = c * y + 2.4801294608951782e-5;
  c = c * y - 1.3888886844621584e-3;
  c = c * y + 4.1666666598631692e-2;
  c = c * y - 4.9999999999150533e-1;
  c = c * y + 9.9999999999982678e-1;
  return s * x / c;
}

// voice_tanh for a saturator inside a feedback loop, which waits on each
// result: the series near zero summed in pairs of terms rather than in
// turn, which shortens the chain of dependent steps by a third; the same
// terms, so within rounding of voice_tanh.
inline double tanh_short_chain(double x) {
  const double a = std::fabs(x);
  if (a < 0.25) {
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double low = 1.0 + x2 * (-1.0 / 3.0);
    const double high = 2.0 / 15.0 + x2 * (-17.0 / 315.0);
    return x * (low + x4 * (high + x4 * (62.0 / 2835.0)));
  }
  return std::copysign(1.0 - 2.0 / (1.0 + std::exp(2.0 * a)), x);
}

}  // namespace engine
