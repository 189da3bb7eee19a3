#pragma once
// The oscillator step of the analogue engine: advance a phase, bend it
// through the source's phase shapes, add a phase offset, read a mix of up to
// two naive waveform components, and band-limit every jump and corner that
// falls between two samples with residuals added into the voice's ring.
//
// The step runs once a sample for each of up to seven oscillators, so its
// common path lives here, inline at the engine's loop; the rare work (the
// insertions, a corner) stays out of line.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

// A mix with the jumps and corners of its components worked out once, for
// as long as the mix holds (a block, while nothing glides).
struct PreparedMix {
  WaveMix mix{};
  unsigned count = 1;
  // Multiplies every residual inserted for the mix.
  float scale = 1.0f;
  std::array<CorrectionPoint, 4> points{};
  std::size_t point_count = 0;
  // Every component in use is silent or a saw.
  bool saws_only = true;

  std::span<const CorrectionPoint> corrections() const { return {points.data(), point_count}; }
};

PreparedMix prepare_mix(const WaveMix& mix, unsigned count, float scale);

// The last phase a warp or a wave is read at below the wrap.
inline constexpr double kAnalogueBelowWrap = 0.9999999999;

inline double analogue_shaped_phase(const ShapePlan& plan, double v) { return plan.identity == 1 ? v : warp(plan, v); }

inline double wave_component_value(const WaveComponent& c, double o) {
  const double level = static_cast<double>(c.level);
  switch (c.kind) {
    case WaveKind::Triangle:
      return (o < 0.5 ? 4.0 * o - 1.0 : 3.0 - 4.0 * o) * level;
    case WaveKind::Saw:
      return (2.0 * o - 1.0) * level;
    case WaveKind::Pulse:
      return static_cast<double>(o >= 1.0 - c.width ? c.high : c.low) * level;
  }
  return 0.0;
}

// The naive mix at a shaped phase (any real value; its fraction is read).
inline double wave_mix_value(const WaveMix& mix, unsigned count, double phase) {
  // Within the first cycle the fraction is the phase itself, as exactly.
  const double o = phase >= 0.0 && phase < 1.0 ? phase : phase - cycle_floor(phase);
  double sum = wave_component_value(mix[0], o);
  if (count != 1) sum += wave_component_value(mix[1], o);
  return sum;
}

// Inserts the residuals for the component jumps and corners crossed while the
// shaped phase moves from phi0 to phi1 over the stretch of the current sample
// that starts at span_start and lasts span_length samples.
[[gnu::always_inline]] inline void correct_components(BlepRing& ring, const BlepTable& table, const PreparedMix& mix,
                                                      double phi0, double phi1, double span_start, double span_length) {
  if (phi1 == phi0) return;
  if (!(phi0 >= 0.0 && phi0 < 1.0 && phi1 >= 0.0 && phi1 < 1.0)) {
    insert_crossings(ring, table, mix.corrections(), phi0, phi1, span_start, span_length);
    return;
  }
  // Both phases in the first cycle and every point within [0, 1]: phi - p
  // lies in (-1, 1), below 0 exactly when phi < p, so a comparison gives the
  // whole cycles the general search would floor to.
  for (const CorrectionPoint& point : mix.corrections()) {
    const bool before0 = phi0 < point.position;
    const bool before1 = phi1 < point.position;
    if (before0 != before1) {
      insert_point_crossings(ring, table, point, before0 ? -1.0 : 0.0, before1 ? -1.0 : 0.0, phi0, phi1 - phi0,
                             span_start, span_length);
    }
  }
}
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
  // wraps counts phase wraps.
  float tick(double inc, const ShapePlan& plan, double phase_offset, const PreparedMix& mix, BlepRing& ring,
             const BlepTable& table, bool corrections, std::uint32_t& wraps);
  // The same with the mix worked out for this one step; scale multiplies
  // every residual inserted.
  float tick(double inc, const ShapePlan& plan, double phase_offset, const WaveMix& mix, unsigned count, float scale,
             BlepRing& ring, const BlepTable& table, bool corrections, std::uint32_t& wraps);

  // With no warp and no offset a saw's one point lies at the wrap, which the
  // wrap step corrects itself: there is nothing inside the cycle to search.
  static bool needs_search(const PreparedMix& mix, const ShapePlan& plan, double b0, double b1) {
    return !(mix.saws_only && plan.identity == 1 && b0 == 0.0 && b1 == 0.0);
  }

  // Corrects one stretch of a sample, split at the plan's corner when the
  // unshaped phase crosses it.
  static void correct_span(BlepRing& ring, const BlepTable& table, const PreparedMix& mix, const ShapePlan& plan,
                           double inc, double x0, double x1, double y0, double y1, double b0, double b1,
                           double span_start, double span_length) {
    if (plan.corner == 1 && x0 < x1 && x0 < plan.corner_at && plan.corner_at <= x1) {
      correct_corner(ring, table, mix, plan, inc, x0, x1, y0, y1, b0, b1, span_start, span_length);
    } else {
      correct_components(ring, table, mix, y0, y1, span_start, span_length);
    }
  }

 private:
  static void correct_corner(BlepRing& ring, const BlepTable& table, const PreparedMix& mix, const ShapePlan& plan,
                             double inc, double x0, double x1, double y0, double y1, double b0, double b1,
                             double span_start, double span_length);
  // The first step after a note-on, and a step that wraps.
  float tick_edge(double inc, const ShapePlan& plan, double phase_offset, const PreparedMix& mix, BlepRing& ring,
                  const BlepTable& table, bool corrections, std::uint32_t& wraps);
  // The jump and the change of slope where the phase wraps.
  static void correct_wrap(BlepRing& ring, const BlepTable& table, const PreparedMix& mix, const ShapePlan& plan,
                           double inc, double a, double ya, double yb);
};

// Most samples neither start a note nor wrap: that path stays inline, also
// where the compiler would rather call it, as the engine runs it up to seven
// times a sample.
[[gnu::always_inline]] inline float AnalogueOsc::tick(double inc, const ShapePlan& plan, double phase_offset,
                                                      const PreparedMix& mix, BlepRing& ring, const BlepTable& table,
                                                      bool corrections, std::uint32_t& wraps) {
  const double x1 = phase + inc;
  if (!started || !(x1 < 1.0)) return tick_edge(inc, plan, phase_offset, mix, ring, table, corrections, wraps);
  const double y1 = analogue_shaped_phase(plan, x1) + phase_offset;
  if (corrections && needs_search(mix, plan, offset, phase_offset)) {
    correct_span(ring, table, mix, plan, inc, phase, x1, warped, y1, offset, phase_offset, 0.0, 1.0);
  }
  phase = x1;
  warped = y1;
  offset = phase_offset;
  double shown = x1 - static_cast<double>(table.offset) * inc;
  if (shown < 0.0) shown += 1.0;
  return static_cast<float>(wave_mix_value(
      mix.mix, mix.count, analogue_shaped_phase(plan, std::min(shown, kAnalogueBelowWrap)) + phase_offset));
}

}  // namespace pellam
