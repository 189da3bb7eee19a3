#pragma once
// The level of a drawn curve at a position: route curves, combiner remaps,
// unison ranges and the voice's own drawn curves all read curves this way.

#include <span>

#include "engine/pellam/pellam-core/curve_point.h"

namespace pellam {

// Points sorted by t without repeats. No points: x itself. Before the first
// point its level, after the last the last level; between two points the
// fraction g raised to 2^(2c) of the segment's bend c.
float curve_points_eval(std::span<const CurvePoint> points, float x);

// The bend of a drawn segment: g (0 < g < 1) raised to 2^(2 bend), bend in
// -1..1: 1 starts slowly (g^4), -1 quickly (g^0.25). Cyclic LFO shapes bend
// their segments the same way.
float bend_fraction(float g, float bend);

}  // namespace pellam
