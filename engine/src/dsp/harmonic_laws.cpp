/*
 * Each law works out one partial at a time in closed form, so a wave comes from calling one law
 * for n = 1, 2, 3 and on. The plain laws depend on their arguments alone and can be called in any
 * order. The noise and random laws share a two-draw generator whose state the caller holds, so
 * their results depend on the calls made before.
 */
#include "engine/src/dsp/harmonic_laws.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

// The parity and residue tests read the integer: beyond 2^53 the double
// nearest n may be even when n is odd.
double harmonic_law_n(std::uint64_t n) { return static_cast<double>(n); }

struct HarmonicDraws {
  double r1 = 0.0;
  double r2 = 0.0;
};

// One call's two draws. The second multiplier and increment are two steps
// of the first generator at once, so r2 is the draw after r1 and the state
// moves on by two steps per call.
HarmonicDraws harmonic_law_draw(std::uint32_t& state) {
  const std::uint32_t y = std::uint32_t{1664525u} * state + std::uint32_t{1013904223u};
  state = std::uint32_t{389569705u} * state + std::uint32_t{1196435762u};
  // Only the top 24 bits count, as the low bits of a generator modulo 2^32 repeat after short
  // cycles; the largest draw is 1 - 2^-24.
  constexpr double kTop24 = 0x1p-24;
  return {static_cast<double>(y >> 8) * kTop24, static_cast<double>(state >> 8) * kTop24};
}

}  // namespace

HarmonicPartial law_saw(std::uint64_t n) {
  if (n == 0) return {};
  return {1.0 / harmonic_law_n(n), 0.0};
}

HarmonicPartial law_square(std::uint64_t n) {
  if (n % 2 == 0) return {};
  return {1.0 / harmonic_law_n(n), 0.0};
}

HarmonicPartial law_triangle(std::uint64_t n) {
  if (n % 2 == 0) return {};
  const double nd = harmonic_law_n(n);
  // Partials 3, 7, 11 ... start half a turn on, which alternates the signs: 1, -1/9, 1/25.
  return {1.0 / (nd * nd), n % 4 == 3 ? 0.5 : 0.0};
}

HarmonicPartial law_pulse(double width, std::uint64_t n) {
  if (n == 0) return {};
  const double nd = harmonic_law_n(n);
  const double s = std::sin(std::numbers::pi * nd * width);
  double phase = 0.25 - nd * width;
  // A negative sine becomes a half turn, so the amplitude stays positive: width 0.25 at n = 6
  // gives s = -1 and phase 0.25 - 1.5 + 0.5 = -0.75, left unwrapped.
  if (s < 0.0) phase = phase + 0.5;
  return {std::abs(s) * 2.0 / (std::numbers::pi * nd), phase};
}

HarmonicPartial law_comb(std::uint64_t n) {
  if (n == 0) return {};
  const double nd = harmonic_law_n(n);
  double amplitude = 0.0;
  if (n % 2 == 1) {
    amplitude = 1.0 / nd;
  } else if (n % 4 == 2) {
    amplitude = 0.5 / nd;
  }
  return {amplitude, n % 3 == 0 ? 0.5 : 0.0};
}

HarmonicPartial law_ripple(std::uint64_t n) {
  if (n == 0) return {};
  const double nd = harmonic_law_n(n);
  return {std::pow(nd, -0.7) * std::exp(-nd / 45.0) *
              (0.4 + 0.6 * (0.5 + 0.5 * std::cos(1.9 * nd))),
          0.0};
}

HarmonicPartial law_formant(std::uint64_t n) {
  if (n == 0) return {};
  const double nd = harmonic_law_n(n);
  // The bump multiplies partial 12 by 6 and partials 11 and 13 by about 3.5.
  const double c = (nd - 12.0) / 1.2;
  return {std::exp(-nd / 40.0) * (1.0 / nd) * (1.0 + 5.0 * std::exp(-(c * c))), 0.0};
}

HarmonicPartial law_sine_ripple(std::uint64_t n) {
  if (n == 0) return {};
  const double nd = harmonic_law_n(n);
  return {std::abs(std::sin(0.9 * nd)) / std::pow(nd, 0.7), 0.0};
}

HarmonicPartial law_soft(std::uint64_t n) {
  if (n == 0) return {};
  const double nd = harmonic_law_n(n);
  return {std::exp(-nd / 60.0) * (n < 41 ? 1.0 : 0.3), 0.25};
}

HarmonicPartial law_fifths(std::uint64_t n) {
  if (n == 0 || n > 40) return {};
  const std::uint64_t m = n % 5;
  // Distance to the nearest multiple of 5: n = 5 is raised by 3, n = 4 and 6 by about 1.12.
  const double d = static_cast<double>(std::min(m, 5 - m)) / 0.6;
  return {std::pow(harmonic_law_n(n), -0.9) * (1.0 + 2.0 * std::exp(-(d * d))), 0.0};
}

HarmonicPartial law_noise(std::uint32_t& state, std::uint64_t n) {
  const HarmonicDraws r = harmonic_law_draw(state);
  if (n == 0) return {};
  const double nd = harmonic_law_n(n);
  return {std::pow(nd, -0.3) * std::exp(-nd / 80.0) * (0.4 + 0.6 * r.r1), r.r2};
}

HarmonicPartial law_random(std::uint32_t& state, std::uint64_t n) {
  const HarmonicDraws r = harmonic_law_draw(state);
  if (n == 0) return {};
  return {0.5 + 0.5 * r.r1, r.r2};
}

}  // namespace engine
