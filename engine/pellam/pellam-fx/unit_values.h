#pragma once
// Small value rules the modulation units share: how a row is held to its
// range, how an input sample is cleaned, how silence is counted and how a
// span given at 48 kHz scales to the unit's rate.

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/saturating.h"

namespace pellam {

// A NaN row reads as the bottom of its range, so a broken automation value
// never reaches a filter or an integer count.
inline float clamp_row(float value, float low, float high) {
  if (!(value >= low)) return low;
  return value > high ? high : value;
}

inline float finite_or_zero(float sample) { return std::isfinite(sample) ? sample : 0.0f; }

// Consecutive input samples whose larger channel magnitude is below 1e-6;
// stops at the u32 maximum rather than wrapping back to "sound just ended".
inline std::uint32_t next_silence_count(std::uint32_t count, float left, float right) {
  const float larger = std::fabs(left) > std::fabs(right) ? std::fabs(left) : std::fabs(right);
  if (!(larger < 1e-6f)) return 0;
  return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

// A span of samples stated for 48 kHz, at the unit's rate, cut to a whole
// number of samples.
inline std::uint32_t span_at_rate(double sample_rate, double samples_at_48k) {
  return common::saturating_trunc<std::uint32_t>(sample_rate / 48000.0 * samples_at_48k);
}

// The silence count a fresh or reset unit starts from: idle at once.
inline constexpr std::uint32_t kSilentSinceStart = 2147483647u;

}  // namespace pellam
