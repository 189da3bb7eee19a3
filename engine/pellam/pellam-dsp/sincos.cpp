/*
 * Reduces an angle in turns to a quadrant and a remainder, evaluates the sine and cosine series on
 * at most half a quarter turn, then swaps and negates the pair for the quadrant.
 */
#include "engine/pellam/pellam-dsp/sincos.h"

#include <cmath>

namespace pellam {

SinCos sincos_quarter(double x) {
  if (x == 0.0) return {0.0, 1.0};
  const double theta = x * 1.5707963267948966;
  const double q = theta * theta;
  constexpr double kSinDivisors[] = {-6.0, -20.0, -42.0, -72.0, -110.0, -156.0, -210.0, -272.0, -342.0, -420.0};
  constexpr double kCosDivisors[] = {-2.0, -12.0, -30.0, -56.0, -90.0, -132.0, -182.0, -240.0, -306.0, -380.0};
  double s = theta;
  double st = theta;
  for (double d : kSinDivisors) {
    st = (st * q) / d;
    s = s + st;
  }
  double c = 1.0;
  double ct = 1.0;
  for (double d : kCosDivisors) {
    ct = (ct * q) / d;
    c = c + ct;
  }
  return {s, c};
}

SinCos sincos_turns(double x) {
  const double f = x - std::floor(x);
  // NaN fails both tests and becomes 0, as does an f that rounds up to 1, such as from x = -1e-20.
  const double b = f >= 0.0 && f < 1.0 ? 4.0 * f : 0.0;
  double quadrant = std::floor(b);
  double r = b - quadrant;
  if (quadrant > 3.0) {
    quadrant = 3.0;
    r = 1.0;
  }
  SinCos p;
  if (r <= 0.5) {
    p = sincos_quarter(r);
  } else {
    const SinCos m = sincos_quarter(1.0 - r);
    p = {m.cos, m.sin};
  }
  // For x = 0.3, b is 1.2: quadrant 1 with r = 0.2, so sin 108° is read as cos 18°.
  switch (static_cast<int>(quadrant)) {
    case 1: return {p.cos, -p.sin};
    case 2: return {-p.sin, -p.cos};
    case 3: return {-p.cos, p.sin};
    default: return p;
  }
}

}  // namespace pellam
