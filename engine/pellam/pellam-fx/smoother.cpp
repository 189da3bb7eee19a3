#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

namespace {

// Values at or below 0 (and NaN) would have no logarithm; the floor keeps a
// gain of 0 a very small number the smoother can leave again.
double smoother_log2(double value) { return log2_series(value > 1e-12 ? value : 1e-12); }

}  // namespace

double smoother_coefficient(float seconds, float sample_rate) {
  if (!(seconds > 0.0f) || !(sample_rate > 0.0f)) return 1.0;
  return 1.0 - exp2_series(-kLog2E / (static_cast<double>(sample_rate) * static_cast<double>(seconds)));
}

LogSmoother::LogSmoother(double value) : current(smoother_log2(value)), target(current) {}

void LogSmoother::set_target(double value) { target = smoother_log2(value); }

void LogSmoother::snap(double value) {
  current = smoother_log2(value);
  target = current;
}

}  // namespace pellam
