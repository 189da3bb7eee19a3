#pragma once
// The compressor's detector-to-gain path, shared by the single-band
// compressor and by each band of the multiband: the soft-knee gain computer,
// the decibel-domain envelope, the time constants and the style presets.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam::dynamics {

// Below this a knee or a mix counts as none.
inline constexpr double kNoneBelow = 7.006492321624085e-46;  // 2^-150

struct CompressorStyle {
  std::string_view name;
  float ratio;
  float knee_db;
  float attack;
  float release;
  float detect;  // 0 peak, 1 RMS, read like the `detect` row
};

inline constexpr std::array<CompressorStyle, 6> kCompressorStyles = {{
    {"Clean", 2.0f, 6.0f, 0.010f, 0.120f, 0.0f},
    {"Punch", 4.0f, 0.0f, 0.003f, 0.080f, 0.0f},
    {"Glue", 8.0f, 24.0f, 0.030f, 0.250f, 1.0f},
    {"Vocal", 3.0f, 12.0f, 0.005f, 0.150f, 1.0f},
    {"Drum", 6.0f, 4.0f, 0.001f, 0.060f, 0.0f},
    {"Bus", 2.0f, 12.0f, 0.020f, 0.300f, 0.0f},
}};

// 1 - e^(-3/(t × rate)): the envelope covers about 95% of a step in t.
inline double time_coefficient(double seconds, double sample_rate) {
  return 1.0 - exp2_series(-3.0 * kLog2E / (seconds * sample_rate));
}

// The output level in dB for the input level `x`: unchanged below the knee,
// a quadratic blend across it, the ratio above. `ratio` is at least 1.
inline double gain_computer(double x, double threshold, double knee, double ratio) {
  const double d = x - threshold;
  const bool has_knee = knee > kNoneBelow;
  if (has_knee ? 2.0 * d < -knee : d < 0.0) return x;
  if (has_knee && knee >= 2.0 * std::fabs(d)) {
    const double into = d + knee / 2.0;
    return x + (1.0 / ratio - 1.0) * into * into / (2.0 * knee);
  }
  return threshold + d / ratio;
}

// The gain-reduction envelope (0 or below, in dB) one sample towards the
// target reduction of the level `x`; deepening at the attack rate,
// recovering at the release rate.
inline void follow_reduction(double& envelope, double x, double threshold, double knee, double ratio,
                             double attack, double release) {
  const double y = gain_computer(x, threshold, knee, ratio);
  const double target = std::min(y - x, 0.0);
  const double k = envelope > target ? attack : release;
  envelope += (target - envelope) * k;
  if (!(std::fabs(envelope) >= 1e-200)) envelope = 0.0;
}

// The gain for a reduction scaled by `mix`, after the make-up.
inline float reduction_gain(float makeup, float mix, double envelope) {
  return db_to_gain(static_cast<float>(static_cast<double>(makeup) + static_cast<double>(mix) * envelope));
}

// The larger of the two levels; a NaN on the right yields the left.
inline float linked_level(float left, float right) { return right > left ? right : left; }

}  // namespace pellam::dynamics
