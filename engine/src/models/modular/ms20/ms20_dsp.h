#pragma once
// The small pieces several two-panel units share: the level law, the
// noise generator and the state-variable filter's core step.

#include <cmath>
#include <cstdint>

#include "engine/src/models/modular/ms20/ms20_modules.h"

namespace engine::ms20_dsp {

// std::fmax and std::fmin as glibc gives them: the larger (smaller) of two
// numbers, the second of two equal ones (so -0 or +0 as passed), and the
// other of a NaN and a number. Written out they compile to one instruction
// (with a test of y unless it is a constant) instead of a call, and give
// the same on every platform. A NaN x fails the comparison and gives y.
inline double larger(double x, double y) {
  if (std::isnan(y)) return x;
  return x > y ? x : y;
}
inline double smaller(double x, double y) {
  if (std::isnan(y)) return x;
  return x < y ? x : y;
}

// Levels are drawn in dB; at the bottom of the scale the unit is silent.
inline double db_gain(double db) { return db <= -59.5 ? 0.0 : std::pow(10.0, db / 20.0); }

inline double rounded(double x) { return std::round(x); }

// f(arg) through `held`, worked out again only when `arg` changes.
template <class F>
double held(Ms20Held& held, double arg, F f) {
  if (!(arg == held.arg)) {
    held.arg = arg;
    held.value = f(arg);
  }
  return held.value;
}

// One step of the units' shared generator, giving a value in [-1, 1).
inline double random_step(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<double>(state >> 8) * 0x1p-23 - 1.0;
}

inline double svf_g(double cutoff, double sample_rate) {
  constexpr double kPi = 3.14159265358979323846;
  return std::tan(kPi * smaller(0.49, larger(1e-5, cutoff / sample_rate)));
}

struct SvfTaps {
  double v1 = 0.0;
  double v2 = 0.0;
};

// The trapezoidal two-pole step with damping k; `saturate` bends both
// states through tanh, which keeps a self-oscillating filter bounded.
inline SvfTaps svf_step(SvfState& state, double x, double g, double k, bool saturate) {
  if (!(g == state.g && k == state.k)) {
    state.g = g;
    state.k = k;
    state.a1 = 1.0 / (1.0 + g * (g + k));
    state.g_a1 = g * state.a1;
    state.g_g_a1 = g * g * state.a1;
  }
  const double v1 = state.a1 * state.s1 + state.g_a1 * (x - state.s2);
  const double v2 = state.s2 + state.g_a1 * state.s1 + state.g_g_a1 * (x - state.s2);
  state.s1 = 2.0 * v1 - state.s1;
  state.s2 = 2.0 * v2 - state.s2;
  if (saturate) {
    state.s1 = std::tanh(state.s1);
    state.s2 = std::tanh(state.s2);
  }
  return {v1, v2};
}

}  // namespace engine::ms20_dsp
