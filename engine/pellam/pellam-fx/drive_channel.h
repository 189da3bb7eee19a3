#pragma once
// What the saturation and distortion units share per channel: a 5 Hz DC
// blocker on each side of the curve, the 2x raise and lower around it and
// the tone tilt after it, plus the row reading both take.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/biquad_coeffs.h"
#include "engine/pellam/pellam-dsp/halfband_oversampler.h"
#include "engine/pellam/pellam-fx/biquad_section.h"
#include "engine/pellam/pellam-fx/dc_blocker.h"

namespace pellam::drivefx {

// The tilt's pivot and its gain at full turn, dB on each shelf.
inline constexpr float kTiltHz = 1200.0f;
inline constexpr float kTiltDb = 3.0f;
inline constexpr float kShelfQ = 0.7071068f;

// Blocks DC below the curve's input and below its output: a shaped signal
// with an offset (bias, rectification) would otherwise push the rack's
// later units off centre.
inline constexpr double kDcHz = 5.0;

// A row held to its range. NaN passes on: its smoother flushes it to 0 at
// once rather than gliding there.
inline float row_clamped(float value, float lo, float hi) { return std::min(std::max(value, lo), hi); }

// One step of the blocker in 64 bits; the state drops tiny and non-finite
// values, and the output is flushed again once narrowed.
inline float dc_step(DcBlocker& dc, float x) {
  const double in = x;
  const double y = flush_f64(dc.r * dc.y1 + (in - dc.x1));
  dc.x1 = in;
  dc.y1 = y;
  return flush_f32(static_cast<float>(y));
}

inline void dc_clear(DcBlocker& dc) {
  dc.x1 = 0.0;
  dc.y1 = 0.0;
}

struct Tilt {
  BiquadCoeffs high;
  BiquadCoeffs low;
};

// Tone -1 darkens, +1 brightens: the high shelf up by 3t dB and the low
// shelf down by as much, pivoting at 1200 Hz.
inline Tilt design_tilt(float tone, float sample_rate) {
  const float db = kTiltDb * tone;
  return {BiquadCoeffs::high_shelf(kTiltHz, kShelfQ, db, sample_rate),
          BiquadCoeffs::low_shelf(kTiltHz, kShelfQ, -db, sample_rate)};
}

struct Channel {
  explicit Channel(float sample_rate) : dc_in(kDcHz, sample_rate), dc_out(kDcHz, sample_rate) {}

  // Input blocker; the sample is finite.
  float block_in(float x) { return dc_step(dc_in, x); }

  // One sample to the two of the doubled rate.
  std::array<float, 2> raise(float x) {
    std::array<float, 2> frame{};
    up.upsample(std::span<const float>(&x, 1), frame);
    return frame;
  }

  // The two shaped samples back to one; non-finite gives 0 before the
  // output blocker.
  float lower(const std::array<float, 2>& frame) {
    const float y = down.downsample_frame(frame);
    return dc_step(dc_out, std::isfinite(y) ? y : 0.0f);
  }

  float tilt(float x) { return tone_low.run(tone_high.run(x)); }

  void set_tilt(const Tilt& t) {
    tone_high.coeffs = t.high;
    tone_low.coeffs = t.low;
  }

  void clear() {
    up.reset();
    down.reset();
    dc_clear(dc_in);
    dc_clear(dc_out);
    tone_high.clear();
    tone_low.clear();
  }

  HalfbandOversampler up{2};
  HalfbandOversampler down{2};
  DcBlocker dc_in;
  DcBlocker dc_out;
  BiquadSection tone_high;
  BiquadSection tone_low;
};

}  // namespace pellam::drivefx
