#pragma once
// The harmonic laws of the additive wave builder: each maps a partial
// number n (1, 2, 3 ...) to that partial's amplitude and phase. A builder
// takes any of them as a callable of n; the plain laws are functions, the
// laws that keep a value between calls are the small objects below.

#include <cstdint>

namespace engine {

// One partial of a wave. The phase is in turns (0.25 is a quarter cycle);
// an amplitude of 0 leaves the partial out.
struct HarmonicPartial {
  double amplitude = 0.0;
  double phase = 0.0;
};

// Every law gives amplitude 0 at n = 0: there is no partial 0, and several
// formulas would otherwise hand the builder an infinity.
HarmonicPartial law_saw(std::uint64_t n);
HarmonicPartial law_square(std::uint64_t n);
HarmonicPartial law_triangle(std::uint64_t n);
// `width` is the pulse's share of the cycle.
HarmonicPartial law_pulse(double width, std::uint64_t n);
HarmonicPartial law_comb(std::uint64_t n);
HarmonicPartial law_ripple(std::uint64_t n);
HarmonicPartial law_formant(std::uint64_t n);
HarmonicPartial law_sine_ripple(std::uint64_t n);
HarmonicPartial law_soft(std::uint64_t n);
HarmonicPartial law_fifths(std::uint64_t n);
// The random laws draw from `state` and advance it on every call (n = 0
// included), so the partials 1, 2, 3 ... taken in order from one starting
// state always make the same wave.
HarmonicPartial law_noise(std::uint32_t& state, std::uint64_t n);
HarmonicPartial law_random(std::uint32_t& state, std::uint64_t n);

// The pulse law with its width; the width is read at each call, so a
// builder may change it between partials.
struct PulseLaw {
  double width = 0.5;
  HarmonicPartial operator()(std::uint64_t n) const { return law_pulse(width, n); }
};

// The random laws with their generator state (the wave's seed at first).
struct NoiseLaw {
  std::uint32_t state = 0;
  HarmonicPartial operator()(std::uint64_t n) { return law_noise(state, n); }
};

struct RandomLaw {
  std::uint32_t state = 0;
  HarmonicPartial operator()(std::uint64_t n) { return law_random(state, n); }
};

}  // namespace engine
