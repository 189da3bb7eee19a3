#pragma once
// Per-sample pieces the modulation units share on the audio thread: row
// ranges, input cleaning, the rotating LFO phasor, the silence count that
// decides when a unit may sleep and the spans stated at 48 kHz.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam::modfx {

// The silence count a fresh or reset unit starts with: idle at once, yet far
// enough from the top that counting on never wraps.
inline constexpr std::uint32_t kRestingSilence = 2147483647u;

// Smoothed values and the line delays are set a 3 ms glide.
inline constexpr float kSmoothSeconds = 0.003f;

// A row value held to its range. NaN reads as 0 before the clamp: the value
// a smoother falls back to when its target is NaN, so the counts, tails and
// costs agree with what the unit plays.
inline float row_within(float value, float lo, float hi) {
  if (std::isnan(value)) value = 0.0f;
  return std::min(std::max(value, lo), hi);
}

// The input sample as the unit hears it: non-finite gives 0.
inline float clean_input(float x) { return std::isfinite(x) ? x : 0.0f; }

// Consecutive input samples below 1e-6 on both channels, stopping at the
// top rather than wrapping.
inline void count_silence(std::uint32_t& count, float left, float right) {
  if (std::max(std::fabs(left), std::fabs(right)) < 1e-6f) {
    if (count != std::numeric_limits<std::uint32_t>::max()) ++count;
  } else {
    count = 0;
  }
}

// A sine LFO as a point on the unit circle turned a fixed angle per sample:
// no series per sample, only the rotation.
struct Phasor {
  double cos = 1.0;
  double sin = 0.0;

  static Phasor at_turns(double phase) {
    const SinCos start = sincos_turns(phase);
    return Phasor{start.cos, start.sin};
  }

  void rotate(const SinCos& by) {
    const double c = cos * by.cos - sin * by.sin;
    const double s = cos * by.sin + sin * by.cos;
    cos = c;
    sin = s;
  }

  // Rounding makes a long rotation drift off the circle; pulling it back
  // now and then keeps the LFO's amplitude.
  void renormalise() {
    const double length = std::sqrt(cos * cos + sin * sin);
    if (length > 0.0) {
      cos /= length;
      sin /= length;
    }
  }
};

// An LFO's or carrier's turn per sample for a frequency in Hz, made again
// only when the frequency moves by more than a tolerance: the series runs
// once per change, not per block.
struct Rotation {
  SinCos step{};  // no turn until a frequency is set
  float hz = 0.0f;

  void set(float to, double sample_rate) {
    step = sincos_turns(static_cast<double>(to) / sample_rate);
    hz = to;
  }
  void follow(float to, double sample_rate, double tolerance) {
    if (std::fabs(static_cast<double>(to) - static_cast<double>(hz)) > tolerance) set(to, sample_rate);
  }
};

// A span of samples stated for 48 kHz, at the unit's rate, cut to a whole
// number of samples.
inline std::uint32_t span_at_rate(double sample_rate, double samples_at_48k) {
  return common::saturating_trunc<std::uint32_t>(sample_rate / 48000.0 * samples_at_48k);
}

}  // namespace pellam::modfx
