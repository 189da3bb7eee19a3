#pragma once
// A DC-blocking pole; the units that hold one run it as they need.

namespace pellam {

struct DcBlocker {
  DcBlocker(double frequency, double sample_rate);

  double r = 0.0;  // the pole, 0 to 0.9999999
  double x1 = 0.0;  // previous input
  double y1 = 0.0;  // previous output
};

}  // namespace pellam
