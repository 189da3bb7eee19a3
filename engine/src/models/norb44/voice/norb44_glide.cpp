#include "engine/src/models/norb44/voice/norb44_glide.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace engine {

namespace {

// Pitches further out than this are no notes a voice could sound; a glide
// to or from one would only sweep through nonsense, so it rests instead.
constexpr float kGlidePitchLimit = 256.0f;
constexpr float kGlideLongestSeconds = 10.0f;

bool glide_pitch_usable(float pitch) { return std::isfinite(pitch) && std::fabs(pitch) <= kGlidePitchLimit; }

bool glide_class_allowed(std::uint16_t mask, std::int32_t pitch) {
  // A mask with no pitch class left would freeze a Glissando; it allows all.
  if ((mask & 0x0FFFu) == 0) return true;
  std::int32_t pitch_class = pitch % 12;
  if (pitch_class < 0) pitch_class += 12;
  return ((mask >> pitch_class) & 1u) != 0;
}

// The frequency ratio of a pitch to A4, which a Linear glide moves along.
double glide_ratio(float pitch) { return pellam::exp2_series((static_cast<double>(pitch) - 69.0) / 12.0); }

}  // namespace

Glide Glide::resting(float key) {
  Glide g;
  g.from = key;
  g.to = key;
  g.current = key;
  return g;
}

void Glide::rest_at(float key) {
  from = key;
  to = key;
  current = key;
  position = 0;
  length = 0;
}

void Glide::start(float from_pitch, float to_pitch, float time, Norb44GlideCurve glide_curve, float sample_rate,
                  std::uint16_t mask, float time_scale) {
  // NaN passes the clamp unchanged and ends as a length of 0.
  const float seconds = time < 0.0f ? 0.0f : (time > kGlideLongestSeconds ? kGlideLongestSeconds : time);
  const float scale = time_scale > 0.0f ? time_scale : 1.0f;
  const float samples = seconds * scale * sample_rate + 0.5f;
  const std::uint32_t samples_whole = common::saturating_trunc<std::uint32_t>(samples);

  if (!(from_pitch != to_pitch) || samples_whole == 0 || !glide_pitch_usable(from_pitch) ||
      !glide_pitch_usable(to_pitch)) {
    rest_at(to_pitch);
    return;
  }
  from = from_pitch;
  to = to_pitch;
  current = from_pitch;
  position = 0;
  length = samples_whole;
  curve = glide_curve;
  scale_mask = mask;
  if (glide_curve != Norb44GlideCurve::kGlissando) return;

  // The whole pitches strictly between the two ends; both are within ±256,
  // so the walk below stays short.
  low = static_cast<std::int32_t>(std::floor(std::fmin(from_pitch, to_pitch))) + 1;
  high = static_cast<std::int32_t>(std::ceil(std::fmax(from_pitch, to_pitch))) - 1;
  steps = 0;
  for (std::int32_t p = low; p <= high; ++p) {
    if (glide_class_allowed(mask, p)) ++steps;
  }
}

void Glide::begin(bool has_from, float from_pitch, float to_pitch, bool legato, const GlideSettings& settings,
                  float sample_rate, std::uint16_t mask, float time_scale) {
  if (has_from && settings.time > 0.0f && (legato || !settings.only_legato)) {
    start(from_pitch, to_pitch, settings.time, settings.curve, sample_rate, mask, time_scale);
  } else {
    rest_at(to_pitch);
  }
}

void Glide::retarget(float to_pitch, bool legato, const GlideSettings& settings, float sample_rate,
                     std::uint16_t mask, float time_scale) {
  if (settings.time > 0.0f && (legato || !settings.only_legato)) {
    start(current, to_pitch, settings.time, settings.curve, sample_rate, mask, time_scale);
  } else {
    rest_at(to_pitch);
  }
}

float Glide::advance(std::uint32_t samples) {
  if (position >= length) return current;
  const std::uint32_t moved =
      samples > std::numeric_limits<std::uint32_t>::max() - position ? std::numeric_limits<std::uint32_t>::max()
                                                                      : position + samples;
  position = moved < length ? moved : length;
  current = value_at(position);
  return current;
}

float Glide::value_at(std::uint32_t at) const {
  if (at >= length) return to;
  const double f = static_cast<double>(at) / static_cast<double>(length);
  switch (curve) {
    case Norb44GlideCurve::kLinear: {
      const double a = glide_ratio(from);
      const double b = glide_ratio(to);
      return static_cast<float>(12.0 * pellam::log2_series(a + (b - a) * f) + 69.0);
    }
    case Norb44GlideCurve::kExponential:
      return static_cast<float>(static_cast<double>(from) +
                                f * (static_cast<double>(to) - static_cast<double>(from)));
    case Norb44GlideCurve::kGlissando:
      break;
  }
  // Glissando: the two ends each hold for one share of the time, the
  // allowed pitches between them one share each.
  const std::int64_t last = static_cast<std::int64_t>(steps) + 1;
  std::int64_t k = common::saturating_trunc<std::int32_t>(f * static_cast<double>(last + 1));
  if (k > last) k = last;
  if (k < 1) return from;
  if (k == last) return to;
  const bool up = to >= from;
  std::int64_t remaining = k - 1;
  for (std::int32_t p = up ? low : high; up ? p <= high : p >= low; p += up ? 1 : -1) {
    if (!glide_class_allowed(scale_mask, p)) continue;
    if (remaining == 0) return static_cast<float>(p);
    --remaining;
  }
  return to;
}

}  // namespace engine
