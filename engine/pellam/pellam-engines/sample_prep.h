#pragma once
// What the sample engines (play, granular, spectral) make of their material
// when they are built, so that nothing reads the material's structure while
// rendering: the recordings it can play, its zones in a compact form, a root
// note, the partials of each recording weighted by the drawn mask, and the
// frame reader with its three interpolators. Building allocates; pick_zone
// and the reads allocate and lock nothing.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-engines/engine_setup.h"
#include "engine/pellam/pellam-material/material.h"

namespace pellam {

struct PreparedZone {
  float root = 60.0f;
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive
  // The zone's loop, or its whole region when it has none.
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
  float tune = 0.0f;  // cents
  float gain = 0.0f;  // dB
  std::uint16_t recording = 0;  // saturated to 65535
  std::uint8_t low_key = 0;
  std::uint8_t high_key = 127;
  std::uint8_t low_velocity = 0;
  std::uint8_t high_velocity = 127;
};

// The region a note plays; start == end is an empty region (silence).
struct ZonePick {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
  float root = 60.0f;
  float tune = 0.0f;  // cents
  float gain = 0.0f;  // dB
  std::uint16_t recording = 0;
};

struct PreparedSample {
  // A recording gives itself, a zone set its recording list; anything else none.
  std::vector<MaterialRef> recordings;
  std::vector<PreparedZone> zones;  // a zone set's only
  float root = 60.0f;               // when no zone applies

  static PreparedSample from_material(const MaterialRef& material);

  ZonePick pick_zone(std::uint8_t note, std::uint8_t velocity) const;

  // recordings[index] when it is there and a recording, else null.
  const Recording* recording(std::size_t index) const;
};

// The note a name spells ("Piano_C3" is 60, "Pad-C#-1" 13, "Kick 36 40" 40),
// if any. Any bytes are accepted: an invalid UTF-8 byte is one non-ASCII
// character.
std::optional<float> root_from_name(std::string_view name);

// Note number of a frequency; 60 when hz is not above 0.
double hz_to_note(double hz);

// Frames of a recording: total samples over channels (0 read as 1).
std::uint64_t recording_frames(const Recording& recording);

// One partial of a recording for the spectral engine.
struct SamplePartial {
  double frequency = 0.0;  // Hz
  double phase = 0.0;      // turns
  std::uint32_t bin = 0;   // 0..1024 of the analysis frames
  float amplitude = 0.0f;
  float mask_weight = 1.0f;  // 0..1
};

inline constexpr std::size_t kSamplePartialLimit = 64;

struct PartialSet {
  std::vector<SamplePartial> partials;  // at most 64, loudest first
  std::shared_ptr<const SoundAnalysis> analysis;
};

using CurveMap = decltype(CurveSet::points);

// The drawn mask of a sample source ("a.smp1.mask", else "a.smp1"); empty
// when neither is drawn. Borrows from the map.
std::span<const CurvePoint> mask_curve(const CurveMap& curves, bool part_b, std::uint8_t slot);

// The loudest partials of an analysis: its peaks, else the bins of its first
// frame. `rate` is the recording's rate (the engine's when the recording's is
// not above 1).
std::vector<SamplePartial> partials_from_analysis(const SoundAnalysis* analysis, float rate, std::size_t limit);

// One partial set per recording, weights from the mask curve (or the 2v - 1
// line without one).
std::vector<PartialSet> prepare_partial_sets(std::span<const MaterialRef> recordings, const CurveMap& curves,
                                             bool part_b, std::uint8_t slot, float rate);

// Frame i (in [0, frames - 1]) of a recording: the sample, or the mean of a
// frame's channels. Out of range reads 0.
float read_frame(const Recording& recording, std::int64_t frame);

// A recording's frames as the audio thread reads them, taken once per block.
struct FrameReader {
  const float* samples = nullptr;
  std::uint32_t channels = 1;
  std::int64_t frames = 0;

  FrameReader() = default;
  explicit FrameReader(const Recording& recording)
      : samples(recording.samples.data()),
        channels(recording.channels == 0 ? 1u : recording.channels),
        frames(static_cast<std::int64_t>(recording.samples.size() / (recording.channels == 0 ? 1u : recording.channels))) {}

  // The caller keeps the frame within [0, frames - 1].
  float frame(std::int64_t i) const {
    const float* at = samples + static_cast<std::size_t>(i) * channels;
    if (channels == 1) return at[0];
    float sum = at[0];
    for (std::uint32_t c = 1; c < channels; ++c) sum += at[c];
    return sum / static_cast<float>(channels);
  }
};

// The interpolators over frame values y(k), y[k + 2] holding offset k
// (-2..3); d is the fraction past offset 0.
inline float interpolate_linear(const float* y, float d) { return y[3] * d + (1.0f - d) * y[2]; }

inline float interpolate_lagrange4(const float* y, float d) {
  const float ym1 = y[1], y0 = y[2], y1 = y[3], y2 = y[4];
  const float c1 = y1 - ym1 / 3.0f - y0 / 2.0f - y2 / 6.0f;
  const float c2 = (ym1 + y1) / 2.0f - y0;
  const float c3 = (y2 - ym1) / 6.0f + (y0 - y1) / 2.0f;
  return ((c3 * d + c2) * d + c1) * d + y0;
}

inline float interpolate_lagrange6(const float* y, float d) {
  const float ym2 = y[0], ym1 = y[1], y0 = y[2], y1 = y[3], y2 = y[4], y3 = y[5];
  const float c1 = ym2 / 20.0f - ym1 / 2.0f - y0 / 3.0f + y1 - y2 / 4.0f + y3 / 30.0f;
  const float c2 = (2.0f / 3.0f) * (ym1 + y1) - (5.0f / 4.0f) * y0 - (ym2 + y2) / 24.0f;
  const float c3 = (5.0f / 12.0f) * y0 - (7.0f / 12.0f) * y1 + (7.0f / 24.0f) * y2 - (ym2 + ym1 + y3) / 24.0f;
  const float c4 = y0 / 4.0f - (ym1 + y1) / 6.0f + (ym2 + y2) / 24.0f;
  const float c5 = (y3 - ym2) / 120.0f + (ym1 - y2) / 24.0f + (y1 - y0) / 12.0f;
  return ((((c5 * d + c4) * d + c3) * d + c2) * d + c1) * d + y0;
}

// The offsets each quality reads: 0 linear (0, 1), 1 four-point (-1..2),
// 2 and above six-point (-2..3).
struct InterpolatorTaps {
  int first;
  int last;
};
constexpr InterpolatorTaps interpolator_taps(std::uint8_t quality) {
  return quality == 0 ? InterpolatorTaps{0, 1} : (quality == 1 ? InterpolatorTaps{-1, 2} : InterpolatorTaps{-2, 3});
}

// The quality's interpolator over gathered frame values (y[k + 2] holding
// offset k) at fraction d; non-finite and tiny results give 0.
template <std::uint8_t Quality>
inline float interpolate_taps(const float* y, float d) {
  float value;
  if constexpr (Quality == 0) {
    value = interpolate_linear(y, d);
  } else if constexpr (Quality == 1) {
    value = interpolate_lagrange4(y, d);
  } else {
    value = interpolate_lagrange6(y, d);
  }
  return flush_f32(value);
}

// The interpolated value at position p (0 <= p < frames) with the quality's
// interpolator (a compile-time choice, for per-block dispatch). map(i, k)
// gives the frame for neighbour k of frame i (the caller's loop and boundary
// rules); the reader keeps it inside the recording. Non-finite and tiny
// results give 0.
template <std::uint8_t Quality, class IndexMap>
inline float read_interpolated_with(const FrameReader& reader, double p, const IndexMap& map) {
  if (reader.frames <= 0) return 0.0f;
  const double whole = std::floor(p);
  const auto i = static_cast<std::int64_t>(whole);
  constexpr InterpolatorTaps taps = interpolator_taps(Quality);
  float y[6] = {};
  for (int k = taps.first; k <= taps.last; ++k) {
    const std::int64_t frame = std::min(std::max<std::int64_t>(map(i, k), 0), reader.frames - 1);
    y[k + 2] = reader.frame(frame);
  }
  return interpolate_taps<Quality>(y, static_cast<float>(p - whole));
}

// The same with the layer's quality as a value: 0 linear, 1 four-point, 2
// and above six-point.
template <class IndexMap>
inline float read_interpolated(const FrameReader& reader, double p, std::uint8_t quality, const IndexMap& map) {
  if (quality == 0) return read_interpolated_with<0>(reader, p, map);
  if (quality == 1) return read_interpolated_with<1>(reader, p, map);
  return read_interpolated_with<2>(reader, p, map);
}

}  // namespace pellam
