#pragma once
// One-pole parameter smoothers of the effect units, stepped once per sample
// on the audio thread: linear, and in the log2 domain for frequencies and
// gains.

#include <cmath>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

// 1 - e^(-1/(t × rate)) through exp2_series; 1 (no smoothing) unless both
// are above 0.
double smoother_coefficient(float seconds, float sample_rate);

struct Smoother {
  double current = 0.0;
  double target = 0.0;
  double coefficient = 1.0;  // 1: no smoothing

  // 1 - e^(-1/(t × rate)); 1 when either is not above 0.
  void set_time(float seconds, float sample_rate) { coefficient = smoother_coefficient(seconds, sample_rate); }
  // One sample towards the target; returns the new current.
  double step() {
    current = (target - current) * coefficient + current;
    // A one-pole approach never lands; the last step closes the gap so that
    // "not exactly 1" tests in the units see the target again.
    if (std::fabs(target - current) <= std::fabs(target) * 1e-12 + 1e-18) current = target;
    if (!(std::fabs(current) >= 1e-30)) current = 0.0;
    return current;
  }
  void snap(double value) {
    current = value;
    target = value;
  }
};

class LogSmoother {
 public:
  explicit LogSmoother(double value = 0.0);

  void set_time(float seconds, float sample_rate) { coefficient = smoother_coefficient(seconds, sample_rate); }
  void set_target(double value);
  void snap(double value);
  void step() {
    current = (target - current) * coefficient + current;
    if (std::fabs(target - current) <= 1e-13) current = target;
  }
  // 2^current, narrowed; below 1e-30 or NaN gives 0.
  float value() const {
    const double v = exp2_series(current);
    return std::fabs(v) >= 1e-30 ? static_cast<float>(v) : 0.0f;
  }

  double current = 0.0;  // log2 of the value
  double target = 0.0;
  double coefficient = 1.0;
};

}  // namespace pellam
