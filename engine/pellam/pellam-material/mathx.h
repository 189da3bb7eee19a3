#pragma once
// The material builders' own math: every function here is built from the
// four basic operations, floor, round and the square root in f64, so a
// material's samples, and with them its content hash, come out the same on
// every platform whatever its C library does.

namespace pellam::mathx {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kLn2 = 0.6931471805599453;

// The Kaiser betas of the two designs in use: 100 dB (the resampler) and
// 80 dB (table cutting).
inline constexpr double kKaiserBeta100 = 10.06126;
inline constexpr double kKaiserBeta80 = 7.85726;

// sin x; NaN for a non-finite x.
double sin(double x);
// sin 2 pi u for -1/2 <= u <= 1/2.
double sin_turns(double u);
// sin(pi x) / (pi x); 1 near 0.
double sinc(double x);
// Natural logarithm: NaN below 0 and for NaN, -inf at 0, +inf at +inf.
double ln(double x);
// a to the power b: exact by squaring for whole |b| <= 1024, else through
// ln and a series for e^r.
double pow(double a, double b);
// Modified Bessel function of the first kind, order 0.
double bessel_i0(double x);
// The Kaiser window at n (-1 < n < 1, else 0) for beta.
double kaiser(double n, double beta);
// The same with bessel_i0(beta) computed once by the caller, as a filter
// design does for all its taps.
double kaiser(double n, double beta, double i0_of_beta);

}  // namespace pellam::mathx
