#pragma once
// Sine and cosine together from one quarter-wave series, the pair the filter
// designs, the FFT twiddles and the step table share so that all of them see
// the same bits. (sin_turns in series_math.h differs in the last bits; each
// user takes the one it was designed with.)

namespace pellam {

struct SinCos {
  double sin = 0.0;
  double cos = 1.0;
};

// (sin(x pi/2), cos(x pi/2)) for x in quarter turns, 0 to 1; x = 0 gives
// exactly (0, 1).
SinCos sincos_quarter(double x);

// (sin 2 pi x, cos 2 pi x) for x in turns. Whole quarter turns come out
// exact; NaN and the infinities give (0, 1).
SinCos sincos_turns(double x);

}  // namespace pellam
