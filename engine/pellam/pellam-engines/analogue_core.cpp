/*
 * Does the rarer work of the oscillator step: it lists the jumps and corners of a mix, and handles
 * the first sample of a note and samples where the phase wraps. A wrapping sample is split at the
 * wrap into two stretches, each searched for crossings, with the wrap's own jump and bend inserted
 * between them. A stretch that crosses a corner of the warp is split once more. Residuals go into
 * the ring, while phase, warped and offset carry the end of one sample to the start of the next.
 */
#include "engine/pellam/pellam-engines/analogue_core.h"

#include <algorithm>
#include <cmath>

namespace pellam {
namespace {

// The latest fraction of a sample an insertion may sit at.
constexpr double kOscLatestTau = 0.999999;
// Corrections at wraps and corners: a shape can make the numerical slopes
// huge for one sample, and a residual that large would ring for 32 samples.
constexpr double kOscRampLimit = 2.0;

// Slope in output per cycle, matching wave_component_value: the triangle covers 2 in half a cycle,
// the saw 2 in a whole one, and a pulse is flat between its jumps.
double osc_component_slope(const WaveComponent& c, double o) {
  const double level = static_cast<double>(c.level);
  switch (c.kind) {
    case WaveKind::Triangle:
      return o < 0.5 ? 4.0 * level : -4.0 * level;
    case WaveKind::Saw:
      return 2.0 * level;
    case WaveKind::Pulse:
      return 0.0;
  }
  return 0.0;
}

double osc_fraction(double phase) { return phase - cycle_floor(phase); }

double osc_clamp_ramp(double height) { return std::min(std::max(height, -kOscRampLimit), kOscRampLimit); }

// tau is the part of the sample left after the event: one a quarter of the way in has tau 0.75. An
// event at the very start would give 1 and is held just below it.
double osc_clamp_tau(double tau) { return std::min(std::max(tau, 0.0), kOscLatestTau); }

}  // namespace

// Up to two components with at most two points each fill the four slots. A silent component adds
// no point and leaves saws_only as it is.
PreparedMix prepare_mix(const WaveMix& mix, unsigned count, float scale) {
  PreparedMix prepared;
  prepared.mix = mix;
  prepared.count = count;
  prepared.scale = scale;
  const double s = static_cast<double>(scale);
  std::size_t used = 0;
  for (unsigned j = 0; j < components_in_use(count); ++j) {
    const WaveComponent& c = mix[j];
    if (c.level == 0.0f) continue;
    if (c.kind != WaveKind::Saw) prepared.saws_only = false;
    const double level = static_cast<double>(c.level);
    switch (c.kind) {
      case WaveKind::Triangle:
        // The slope turns from -4 to +4 at the start of the cycle and back at the middle, hence
        // changes of 8 and -8.
        prepared.points[used++] = {0.0, 0.0, 8.0 * level * s};
        prepared.points[used++] = {0.5, 0.0, -8.0 * level * s};
        break;
      case WaveKind::Saw:
        prepared.points[used++] = {0.0, -2.0 * level * s, 0.0};
        break;
      case WaveKind::Pulse: {
        // The pulse drops at the wrap and rises at 1 - width. With levels 1 and -1 and width 0.5
        // that is -2 at 0 and +2 at 0.5.
        const double rise = level * (static_cast<double>(c.high) - static_cast<double>(c.low));
        prepared.points[used++] = {0.0, -rise * s, 0.0};
        prepared.points[used++] = {1.0 - c.width, rise * s, 0.0};
        break;
      }
    }
  }
  prepared.point_count = used;
  return prepared;
}

void correct_components(BlepRing& ring, const BlepTable& table, const WaveMix& mix, unsigned count, float scale,
                        double phi0, double phi1, double span_start, double span_length) {
  correct_components(ring, table, prepare_mix(mix, count, scale), phi0, phi1, span_start, span_length);
}

float AnalogueOsc::tick(double inc, const ShapePlan& plan, double phase_offset, const WaveMix& mix, unsigned count,
                        float scale, BlepRing& ring, const BlepTable& table, bool corrections, std::uint32_t& wraps) {
  return tick(inc, plan, phase_offset, prepare_mix(mix, count, scale), ring, table, corrections, wraps);
}

float AnalogueOsc::tick_edge(double inc, const ShapePlan& plan, double phase_offset, const PreparedMix& mix,
                             BlepRing& ring, const BlepTable& table, bool corrections, std::uint32_t& wraps) {
  const double delay = static_cast<double>(table.offset) * inc;

  if (!started) {
    // The first sample after a note-on has nothing before it to correct.
    started = true;
    const double x = phase;
    // This sample shows x itself, but the stored phase moves ahead by the delay. The next step
    // takes the delay off again, so from x = 0.2 with inc = 0.01 it shows 0.21.
    double ahead = x + delay;
    if (ahead >= 1.0) ahead -= 1.0;
    phase = ahead;
    warped = analogue_shaped_phase(plan, std::min(ahead, kAnalogueBelowWrap)) + phase_offset;
    offset = phase_offset;
    return static_cast<float>(wave_mix_value(
        mix.mix, mix.count, analogue_shaped_phase(plan, std::min(x, kAnalogueBelowWrap)) + phase_offset));
  }

  const double x0 = phase;
  const double y0 = warped;
  const double b0 = offset;
  const double b1 = phase_offset;
  const bool search = corrections && needs_search(mix, plan, b0, b1);
  ++wraps;
  double x1 = x0 + inc - 1.0;
  // One cycle has been taken off already; if a whole one still remains, the phase restarts at 0 to
  // stay in [0, 1).
  if (x1 >= 1.0) x1 = 0.0;
  // The fraction of the sample before the wrap, and the offset there.
  const double a = inc > 0.0 ? std::min(std::max((1.0 - x0) / inc, 0.0), 1.0) : 1.0;
  const double bw = b0 + a * (b1 - b0);
  const double yb = analogue_shaped_phase(plan, kAnalogueBelowWrap) + bw;
  const double ya = analogue_shaped_phase(plan, 0.0) + bw;
  const double y1 = analogue_shaped_phase(plan, x1) + b1;
  if (corrections) {
    // The first stretch ends just below 1 and the second starts at 0. With no warp and no offset,
    // the points at position 0 are therefore crossed in neither, and correct_wrap alone inserts
    // them.
    if (search) correct_span(ring, table, mix, plan, inc, x0, 1.0, y0, yb, b0, bw, 0.0, a);
    correct_wrap(ring, table, mix, plan, inc, a, ya, yb);
    if (search) correct_span(ring, table, mix, plan, inc, 0.0, x1, ya, y1, bw, b1, a, 1.0 - a);
  }

  phase = x1;
  warped = y1;
  offset = b1;
  double shown = x1 - delay;
  // The displayed phase can still be in the old cycle: x1 = 0.02 with a delay of 0.05 shows 0.97.
  if (shown < 0.0) shown += 1.0;
  return static_cast<float>(
      wave_mix_value(mix.mix, mix.count, analogue_shaped_phase(plan, std::min(shown, kAnalogueBelowWrap)) + b1));
}

void AnalogueOsc::correct_corner(BlepRing& ring, const BlepTable& table, const PreparedMix& mix, const ShapePlan& plan,
                                 double inc, double x0, double x1, double y0, double y1, double b0, double b1,
                                 double span_start, double span_length) {
  // The share of the stretch that passes before the corner. correct_span calls this only when x0 <
  // corner_at <= x1, so the divisor is positive and a corner exactly on a sample boundary is
  // handled once.
  const double w = (plan.corner_at - x0) / (x1 - x0);
  const double yc = warp(plan, std::min(plan.corner_at, kAnalogueBelowWrap)) + b0 + w * (b1 - b0);
  // Both parts share yc, so no crossing is lost between them.
  correct_components(ring, table, mix, y0, yc, span_start, span_length * w);
  correct_components(ring, table, mix, yc, y1, span_start + span_length * w, span_length * (1.0 - w));

  // The warp's own change of slope at the corner bends the wave there.
  const double at = warp(plan, std::min(plan.corner_at - 1e-9, kAnalogueBelowWrap));
  double slopes = 0.0;
  for (unsigned j = 0; j < components_in_use(mix.count); ++j) {
    slopes += osc_component_slope(mix.mix[j], osc_fraction(at));
  }
  // Slope change of the warp times cycles per sample times slope of the wave gives the bend per
  // sample: inc 0.01, corner_slope 3 and one full saw at scale 1 give 0.06. A mix of pulses gives
  // 0 and needs no ramp.
  const double height = osc_clamp_ramp(static_cast<double>(static_cast<float>(inc * plan.corner_slope)) *
                                       static_cast<double>(mix.scale) * slopes);
  if (height != 0.0) {
    insert_ramp(ring, table, static_cast<float>(height), osc_clamp_tau(1.0 - (span_start + span_length * w)));
  }
}

void AnalogueOsc::correct_wrap(BlepRing& ring, const BlepTable& table, const PreparedMix& mix, const ShapePlan& plan,
                               double inc, double a, double ya, double yb) {
  const double tau = osc_clamp_tau(1.0 - a);
  // For a full saw with no warp or offset this is -1 - 1 = -2, the same drop prepare_mix lists.
  const float jump =
      static_cast<float>((wave_mix_value(mix.mix, mix.count, ya) - wave_mix_value(mix.mix, mix.count, yb)) *
                         static_cast<double>(mix.scale));
  if (jump != 0.0f) insert_step(ring, table, jump, tau);
  // The identity plan's two numerical slopes, written out: the one-sided
  // difference below the wrap spans 0.9999 of a micro-cycle.
  double after = 1.0;
  double before = 0.9999;
  if (plan.identity != 1) {
    after = (warp(plan, 1e-6) - warp(plan, 0.0)) / 1e-6;
    before = (warp(plan, kAnalogueBelowWrap) - warp(plan, 0.999999)) / 1e-6;
  }
  double bend = 0.0;
  for (unsigned j = 0; j < components_in_use(mix.count); ++j) {
    // By the chain rule each side is the wave's slope times the warp's. An unwarped full triangle
    // gives 4 + 4 * 0.9999, about 8, and a saw only 0.0002.
    bend += osc_component_slope(mix.mix[j], osc_fraction(ya)) * after -
            osc_component_slope(mix.mix[j], osc_fraction(yb)) * before;
  }
  const double height =
      osc_clamp_ramp(static_cast<double>(static_cast<float>(inc)) * bend * static_cast<double>(mix.scale));
  if (height != 0.0) insert_ramp(ring, table, static_cast<float>(height), tau);
}

}  // namespace pellam
