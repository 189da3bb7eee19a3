#pragma once
// Many steps of a phase that advances by a fixed increment a sample, taken
// at once and landing bit for bit where the steps one by one would.
//
// Between two powers of two every double lies on one grid of spacing u.
// Adding the increment to a phase on that grid rounds to the grid point
// nearest the exact sum, which is the phase plus the increment rounded to a
// multiple of u, whatever the phase, unless the increment's remainder is
// exactly half of u (then the tie goes to the even neighbour, which depends
// on the phase). So while the phase stays below the next power of two,
// m steps add m times that same multiple, exactly. A run stops short of
// that power, and so short of 1 for a phase below 1: the caller takes the
// step across it (and any wrap) one at a time.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace engine {

struct PhaseRun {
  double phase = 0.0;
  std::size_t steps = 0;  // steps taken; 0 when the next one must be single
};

// Up to `steps` additions of `increment` (finite, at least 0) to `phase`
// (in [0, 1)), as many as stay below the phase's next power of two.
inline PhaseRun phase_run(double phase, double increment, std::size_t steps) {
  if (steps == 0 || !(phase > 0.0) || !(phase < 1.0) || !(increment >= 0.0) || !std::isfinite(increment)) {
    return {phase, 0};
  }
  int exponent = 0;
  (void)std::frexp(phase, &exponent);  // phase in [2^(exponent-1), 2^exponent)
  if (exponent - 1 < -1021) return {phase, 0};  // subnormal spacing: step one by one
  const double top = std::ldexp(1.0, exponent);
  const double spacing = std::ldexp(1.0, exponent - 1 - 52);
  const double units = increment / spacing;  // exact: a power-of-two scale
  // The room left is at most 2^52 units, so a larger increment crosses it.
  if (!(units < 0x1p52)) return {phase, 0};
  const double whole = std::floor(units);
  const double remainder = units - whole;  // exact below 2^52
  if (remainder == 0.5) return {phase, 0};
  const auto stride = static_cast<std::uint64_t>(remainder < 0.5 ? whole : whole + 1.0);
  if (stride == 0) return {phase, steps};  // each addition rounds back to the phase
  const auto room = static_cast<std::uint64_t>((top - phase) / spacing);  // both exact
  const std::uint64_t fit = (room - 1) / stride;  // the most with phase + m·stride·u < top
  const std::uint64_t taken = fit < steps ? fit : static_cast<std::uint64_t>(steps);
  return {phase + static_cast<double>(taken * stride) * spacing, static_cast<std::size_t>(taken)};
}

}  // namespace engine
