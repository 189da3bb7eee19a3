#include "engine/pellam/pellam-engines/blep_ring.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace pellam {
namespace {

struct TableRead {
  const float* row;       // row r; row r + 1 follows it
  float weight;
  double tau;
};

TableRead locate(const float* entries, double tau) {
  tau = !std::isfinite(tau) ? 0.0 : std::min(std::max(tau, 0.0), 0.999999);
  const double p = 32.0 * tau;
  const double row = cycle_floor(p);
  const auto r = static_cast<std::size_t>(row);
  // The clamp above keeps the row below 32, so row + 1 is always there.
  assert(r + 1 < BlepTable::kRows);
  return {entries + r * BlepTable::kTaps, static_cast<float>(p - row), tau};
}

// Adds value(k) to the ring's tap k for k = 0..31, in two contiguous runs so
// that the loops stay simple enough to vectorise.
template <class Tap>
void add_taps(BlepRing& ring, Tap tap) {
  const std::uint32_t head = ring.head;
  const std::uint32_t first = BlepTable::kTaps - head;
  for (std::uint32_t k = 0; k < first; ++k) ring.slots[head + k] += tap(k);
  for (std::uint32_t k = first; k < BlepTable::kTaps; ++k) ring.slots[k - first] += tap(k);
}

}  // namespace

void insert_step(BlepRing& ring, const BlepTable& table, float h, double tau) {
  const TableRead at = locate(table.steps.data(), tau);
  const double offset = static_cast<double>(table.offset);
  add_taps(ring, [&](std::uint32_t k) {
    const float s = at.row[k] + (at.row[k + BlepTable::kTaps] - at.row[k]) * at.weight;
    const float u = static_cast<double>(k) + at.tau >= offset ? 1.0f : 0.0f;
    return h * (s - u);
  });
}

void insert_ramp(BlepRing& ring, const BlepTable& table, float c, double tau) {
  const TableRead at = locate(table.ramps.data(), tau);
  const double offset = static_cast<double>(table.offset);
  add_taps(ring, [&](std::uint32_t k) {
    const float a = at.row[k] + (at.row[k + BlepTable::kTaps] - at.row[k]) * at.weight;
    const float reference = static_cast<float>(std::max(0.0, static_cast<double>(k) + at.tau - offset));
    return c * (a - reference);
  });
}

void insert_point_crossings(BlepRing& ring, const BlepTable& table, const CorrectionPoint& point, double k0,
                            double k1, double phi0, double delta, double span_start, double span_length) {
  const double direction = delta > 0.0 ? 1.0 : -1.0;
  for (double m = delta > 0.0 ? k0 + 1.0 : k0; delta > 0.0 ? m <= k1 : k1 < m; m += direction) {
    // The fraction of the sample that remains after the crossing.
    const double tau = 1.0 - (span_start + span_length * (point.position + m - phi0) / delta);
    if (point.jump != 0.0) {
      insert_step(ring, table, static_cast<float>(point.jump * direction), tau);
    } else if (point.slope != 0.0) {
      insert_ramp(ring, table, static_cast<float>(point.slope * std::fabs(delta)), tau);
    }
  }
}

}  // namespace pellam
