#pragma once
// Drawn points read as a function: each segment between two points bends by
// the curve value of its first point. The voice turns a drawn shaper curve
// into a single-cycle remap table with it; sample masks weight partials by it.

#include <cstddef>
#include <span>
#include <vector>

#include "engine/pellam/pellam-core/curve_point.h"

namespace pellam {

inline constexpr std::size_t kDrawnWaveTableSize = 1025;

// The curve's level at `position` (the points sorted by t): the first level
// up to the first point, the last beyond the last point. Without points, the
// line 2 position - 1.
double drawn_curve_value(std::span<const CurvePoint> points, double position);

// 1025 levels over positions 0 to 1, each held to [-1, 1] (a NaN level reads
// as 0). Fewer than two points give the straight ramp from -1 to 1, through
// which a remap leaves the signal unchanged.
std::vector<float> drawn_wave_table(std::span<const CurvePoint> points);

}  // namespace pellam
