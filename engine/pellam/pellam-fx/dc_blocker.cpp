#include "engine/pellam/pellam-fx/dc_blocker.h"

namespace pellam {

DcBlocker::DcBlocker(double frequency, double sample_rate) {
  double pole = 0.0;
  if (sample_rate > 0.0) pole = frequency == frequency ? 1.0 - 6.283185307179586 * frequency / sample_rate : 1.0;
  // Below 1 however high the rate: a pole on the unit circle would hold DC
  // for ever.
  r = pole < 0.0 ? 0.0 : (pole > 0.9999999 ? 0.9999999 : pole);
}

}  // namespace pellam
