#pragma once
// The oscillator step of the analogue engine: advance a phase, bend it
// through the source's phase shapes, add a phase offset, read a mix of up to
// two naive waveform components, and band-limit every jump and corner that
// falls between two samples with residuals added into the voice's ring.

#include <array>
#include <cstdint>

#include "engine/pellam/pellam-engines/blep_ring.h"
#include "engine/pellam/pellam-engines/blep_table.h"
#include "engine/pellam/pellam-engines/phase_shapes.h"

namespace pellam {

enum class WaveKind : std::uint8_t { Triangle = 0, Saw = 1, Pulse = 2 };

struct WaveComponent {
  // The pulse is high for displayed phases at or above 1 - width.
  double width = 0.0;
  float high = 1.0f;
  float low = -1.0f;
  // 0 switches the component off.
  float level = 0.0f;
  WaveKind kind = WaveKind::Triangle;
};

// Room for three components; a count of 1 uses component 0 only, any other
// count components 0 and 1.
using WaveMix = std::array<WaveComponent, 3>;

constexpr unsigned components_in_use(unsigned count) { return count == 1 ? 1u : 2u; }

// The naive mix at a shaped phase (any real value; its fraction is read).
double mix_value(const WaveMix& mix, unsigned count, double phase);
// The mix's slope per cycle of shaped phase there.
double mix_slope(const WaveMix& mix, unsigned count, double phase);

// Inserts the residuals for the component jumps and corners crossed while the
// shaped phase moves from phi0 to phi1 over the stretch of the current sample
// that starts at span_start and lasts span_length samples.
void correct_components(BlepRing& ring, const BlepTable& table, const WaveMix& mix, unsigned count, float scale,
                        double phi0, double phi1, double span_start, double span_length);

struct AnalogueOsc {
  // Runs ahead of the displayed phase by the table's delay, in [0, 1).
  double phase = 0.0;
  // The shaped phase plus offset reached by the last step.
  double warped = 0.0;
  double offset = 0.0;
  bool started = false;

  // One sample: returns the naive value; the caller adds the ring's slot.
  // scale multiplies every residual inserted; wraps counts phase wraps.
  float tick(double inc, const ShapePlan& plan, double phase_offset, const WaveMix& mix, unsigned count, float scale,
             BlepRing& ring, const BlepTable& table, bool corrections, std::uint32_t& wraps);

  // Corrects one stretch of a sample, split at the plan's corner when the
  // unshaped phase crosses it.
  static void correct_span(BlepRing& ring, const BlepTable& table, const WaveMix& mix, unsigned count, float scale,
                           const ShapePlan& plan, double inc, double x0, double x1, double y0, double y1, double b0,
                           double b1, double span_start, double span_length);
};

}  // namespace pellam
