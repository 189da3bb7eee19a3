/*
 * Each active tick stores its input in the ring first, then moves the phases its mode uses and
 * reads the taps, so delays count back from the newest sample. The write position moves on last. A
 * line must come from ensemble_line_new, since the tick indexes the buffer without checking its
 * size.
 */
#include "engine/src/dsp/ensemble.h"

#include <cmath>

namespace engine {
namespace {

// Unsigned wrap and the mask together find the slot for a read before index 0: write 3 with n 5
// gives 8190.
constexpr std::size_t kMask = kEnsembleLength - 1;
// Two samples short of the ring: the tap reads n and n + 1 behind.
constexpr double kLongestDelay = static_cast<double>(kEnsembleLength) - 2.0;

void advance(double& phase, double step) {
  phase += step;
  phase -= std::trunc(phase);
}

// 0 at the start of a cycle, 1 at its middle and back towards 0 at its end; phase 0.25 gives 0.5.
double sweep_triangle(double phase) {
  const double f = phase - std::floor(phase);  // the remainder by 1, also below 0
  return 1.0 - 2.0 * std::abs(f - 0.5);
}

// The ring read `seconds` behind the sample just written. Plain comparisons
// hold a NaN delay (a NaN bound) at 1 sample rather than letting it reach
// the index arithmetic.
double tap(const EnsembleLine& line, double seconds) {
  double d = seconds * line.sample_rate;
  d = d > 1.0 ? (d < kLongestDelay ? d : kLongestDelay) : 1.0;
  const double whole = std::floor(d);
  const double f = d - whole;
  const auto n = static_cast<std::size_t>(whole);
  // A delay of 100.25 samples takes 0.75 of the sample 100 behind and 0.25 of the one 101 behind.
  return (1.0 - f) * static_cast<double>(line.buffer[(line.write - n) & kMask]) +
         f * static_cast<double>(line.buffer[(line.write - n - 1) & kMask]);
}

double swept(const EnsembleLine& line, double low, double high, std::size_t k) {
  return tap(line, low + sweep_triangle(line.phases[k]) * (high - low));
}

}  // namespace

EnsembleLine ensemble_line_new(double sample_rate, const EnsembleBounds& bounds) {
  EnsembleLine line;
  line.buffer.assign(kEnsembleLength, 0.0f);
  line.sample_rate = sample_rate > 1.0 ? sample_rate : 1.0;
  line.bounds = bounds;
  return line;
}

float ensemble_tick(EnsembleLine& line, float x, std::uint64_t mode, double depth) {
  if (mode < kEnsembleChorus || mode > kEnsembleEnsemble) return x;
  line.write &= kMask;
  line.buffer[line.write] = x;
  depth = depth > 0.0 ? (depth < 1.0 ? depth : 1.0) : 0.0;
  const double sr = line.sample_rate;
  const EnsembleBounds& b = line.bounds;
  double wet = 0.0;
  if (mode == kEnsembleChorus) {
    // Depth sets the speed here, 0.3 to 4 Hz, and not the width of the sweep; the second phase
    // runs twice as fast.
    const double r = depth * 3.7 + 0.3;
    advance(line.phases[0], r / sr);
    advance(line.phases[1], 2.0 * r / sr);
    const double tap0 = swept(line, b.chorus_min, b.chorus_max, 0);
    const double tap1 = swept(line, b.chorus_min, b.chorus_max, 1);
    wet = (tap0 + tap1) / 2.0;
  } else if (mode == kEnsemblePhase) {
    advance(line.phases[0], 0.4 / sr);
    const double low = b.phase_low_0 + depth * (b.phase_low_1 - b.phase_low_0);
    const double high = b.phase_high_0 + depth * (b.phase_high_1 - b.phase_high_0);
    wet = swept(line, low, high, 0);
  } else {
    const double step = (depth * 3.25 + 0.25) / sr;
    // Equal steps keep the spacing between the phases, a third of a cycle on a new line.
    for (double& phase : line.phases) advance(phase, step);
    const double tap0 = swept(line, b.ensemble_min, b.ensemble_max, 0);
    const double tap1 = swept(line, b.ensemble_min, b.ensemble_max, 1);
    const double tap2 = swept(line, b.ensemble_min, b.ensemble_max, 2);
    wet = (tap0 + tap1 + tap2) / 3.0;
  }
  line.write = (line.write + 1) & kMask;
  return static_cast<float>(wet * 0.5 + static_cast<double>(x) * 0.5);
}

}  // namespace engine
