#pragma once
// The residual ring of a band-limited oscillator and the two corrections it
// takes: a jump of the naive waveform becomes a band-limited step, a change
// of slope a band-limited ramp, each spread over the coming 32 samples.

#include <array>
#include <cstdint>
#include <span>

#include "engine/pellam/pellam-engines/blep_table.h"
#include "engine/pellam/pellam-engines/cycle_floor.h"

namespace pellam {

struct BlepRing {
  // Slot (head + k) mod 32 belongs to the k-th sample from now.
  std::array<float, BlepTable::kTaps> slots{};
  std::uint32_t head = 0;

  void clear() {
    slots.fill(0.0f);
    head = 0;
  }
  // The current sample's residual; its slot is freed for the sample 32 on.
  float read() {
    const float value = slots[head];
    slots[head] = 0.0f;
    head = (head + 1) % BlepTable::kTaps;
    return value;
  }
};

// A jump of height h that happened a fraction tau of a sample before the
// current sample; tau is clamped to [0, 0.999999], NaN counting as 0.
void insert_step(BlepRing& ring, const BlepTable& table, float h, double tau);
// A change of slope of c per sample at tau.
void insert_ramp(BlepRing& ring, const BlepTable& table, float c, double tau);

// A jump or corner of a naive waveform: its position in cycles, its jump per
// unit amplitude for increasing phase and its change of slope per cycle.
struct CorrectionPoint {
  double position = 0.0;
  double jump = 0.0;
  double slope = 0.0;
};

// The corrections for the crossings of one point, from k0 (the whole cycles
// of phi0 - position) to k1 (those of phi0 + delta - position).
void insert_point_crossings(BlepRing& ring, const BlepTable& table, const CorrectionPoint& point, double k0,
                            double k1, double phi0, double delta, double span_start, double span_length);

// Inserts the corrections for every point crossed while the phase moves from
// phi0 to phi1 (phi1 unwrapped; either direction), points in their order,
// each with all of its crossings. The move fills the stretch of the current
// sample from span_start for span_length samples; an oscillator that splits
// a sample at a wrap or a corner corrects each part as a stretch of its own.
// Inline, as most samples cross nothing and only the test runs.
inline void insert_crossings(BlepRing& ring, const BlepTable& table, std::span<const CorrectionPoint> points,
                             double phi0, double phi1, double span_start = 0.0, double span_length = 1.0) {
  const double delta = phi1 - phi0;
  if (!(delta != 0.0)) return;
  for (const CorrectionPoint& point : points) {
    const double k0 = cycle_floor(phi0 - point.position);
    const double k1 = cycle_floor(phi1 - point.position);
    if (k0 != k1) insert_point_crossings(ring, table, point, k0, k1, phi0, delta, span_start, span_length);
  }
}

}  // namespace pellam
