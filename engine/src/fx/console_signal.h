#pragma once
// The console effects' one-pole smoothing and noise conventions, shared by
// every unit of the stage so they all smooth and hiss alike.

#include <cmath>
#include <cstdint>

#include "common/trig.h"

namespace engine {

// The share of the remaining distance a one-pole covers per sample, for a
// corner frequency or for a time constant in seconds.
inline double one_pole_corner_coefficient(double corner_hz, double rate) {
  return 1.0 - std::exp(-common::kTwoPi * corner_hz / rate);
}
inline double one_pole_time_coefficient(double seconds, double rate) {
  return 1.0 - std::exp(-1.0 / (seconds * rate));
}

// y += (x - y) * c.
inline double one_pole_step(double& y, double x, double c) {
  y += (x - y) * c;
  return y;
}

// As one_pole_step, then a state below `floor` in magnitude becomes 0, so a
// decaying state never lingers in subnormals.
inline double one_pole_step_flushed(double& y, double x, double c, double floor) {
  y += (x - y) * c;
  if (std::fabs(y) < floor) y = 0.0;
  return y;
}

// xorshift32 with the 13/17/5 triple. The state must not be 0.
struct ConsoleNoise {
  std::uint32_t state = 0x12345678u;

  std::uint32_t step() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }

  // The next value, uniform in [-1, 1), in 32-bit floats.
  float uniform() { return static_cast<float>(step()) * 0x1p-32f * 2.0f - 1.0f; }

  // The next value in [-1, 1] in 64-bit floats (the master filter's
  // sample-and-hold).
  double uniform_closed() { return static_cast<double>(step()) / 4294967295.0 * 2.0 - 1.0; }
};

}  // namespace engine
