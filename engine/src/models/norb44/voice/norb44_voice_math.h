#pragma once
// 2^x and tan x for the voice's block render, without a library call: plain
// IEEE operations that vectorise, on one double or on a pair of lanes. Each
// lane does the same operations in the same order, so a lane gives what the
// scalar form gives. Both stay far inside 2 ulp of a 32-bit float of the
// exact function over the ranges the voice uses (relative errors of a few
// parts in 1e12). The fits are remade by
// engine/src/models/norb44/voice/fit_voice_math.py.

#include <bit>
#include <cstdint>

#if defined(__GNUC__)
#define NORB44_MATH_INLINE [[gnu::always_inline]] inline
#else
#define NORB44_MATH_INLINE inline
#endif

namespace engine {

#if defined(__GNUC__)
using Norb44Pair = double __attribute__((vector_size(16)));
using Norb44PairMask = long long __attribute__((vector_size(16)));
using Norb44PairBits = unsigned long long __attribute__((vector_size(16)));

inline Norb44PairBits norb44_bits(Norb44Pair x) { return (Norb44PairBits)x; }
inline Norb44Pair norb44_from_bits(Norb44PairBits b) { return (Norb44Pair)b; }
inline Norb44Pair norb44_splat(double v, Norb44Pair) { return Norb44Pair{v, v}; }
#endif

inline std::uint64_t norb44_bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double norb44_from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }
// v in every lane of the second argument's type.
inline double norb44_splat(double v, double) { return v; }

// Held to [-1000, 1000], where the result stays a normal number: every
// octave count the voice meets beyond that ends on one of the cutoff's
// bounds either way. Not-a-number lands on the lower bound.
inline constexpr double kNorb44Exp2Limit = 1000.0;

// 2^x: x = n + f with n the nearest integer and |f| <= 1/2, 2^f from a
// polynomial of degree 8 fitted to it there (Chebyshev nodes; 1.1e-12
// relative at most), and 2^n assembled in the exponent field.
template <class T>
NORB44_MATH_INLINE T norb44_exp2_near(T x) {
  // 1.5 * 2^52: adding it rounds to an integer held in the low mantissa bits.
  constexpr double kRound = 6755399441055744.0;
  const T lo = norb44_splat(-kNorb44Exp2Limit, x);
  const T hi = norb44_splat(kNorb44Exp2Limit, x);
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
  const auto scale = norb44_from_bits((norb44_bits(shifted) + 1023u) << 52);
  return p * scale;
}

// tan x for 0 <= x <= 0.45 pi (the filter's warped cutoff): sin x / x and
// cos x as polynomials in x^2 fitted over that range (degrees 5 and 6;
// 6.9e-12 and 1.1e-12 relative at most, the cosine's down to its 0.156 at
// the top).
template <class T>
NORB44_MATH_INLINE T norb44_tan_near(T x) {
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

}  // namespace engine
