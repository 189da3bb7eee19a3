#pragma once
// One-pole parameter smoothers of the effect units, stepped once per sample
// on the audio thread: linear, and in the log2 domain for frequencies and
// gains.

namespace pellam {

struct Smoother {
  double current = 0.0;
  double target = 0.0;
  double coefficient = 1.0;  // 1: no smoothing

  // 1 - e^(-1/(t × rate)); 1 when either is not above 0.
  void set_time(float seconds, float sample_rate);
  // One sample towards the target; returns the new current.
  double step();
  void snap(double value) {
    current = value;
    target = value;
  }
};

class LogSmoother {
 public:
  explicit LogSmoother(double value = 0.0);

  void set_time(float seconds, float sample_rate);
  void set_target(double value);
  void snap(double value);
  void step();
  // 2^current, narrowed; below 1e-30 or NaN gives 0.
  float value() const;

  double current = 0.0;  // log2 of the value
  double target = 0.0;
  double coefficient = 1.0;
};

}  // namespace pellam
