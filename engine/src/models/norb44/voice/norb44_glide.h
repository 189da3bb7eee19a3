#pragma once
// A voice's glide: the pitch moving from the last note to the new one over
// the glide time, on one of three curves. The full path advances it once
// per 16-sample control period. Everything here is 32-bit, as the voice's
// modulation reads it, and allocates nothing.

#include <cstdint>

namespace engine {

enum class Norb44GlideCurve : std::uint8_t { kLinear = 0, kExponential = 1, kGlissando = 2 };

// The voice controls a glide starts from.
struct GlideSettings {
  float time = 0.0f;  // seconds; 0 is no glide
  Norb44GlideCurve curve = Norb44GlideCurve::kExponential;
  bool only_legato = false;
};

struct Glide {
  float from = 0.0f;  // MIDI pitches
  float to = 0.0f;
  float current = 0.0f;
  std::uint32_t position = 0;  // samples since the start
  std::uint32_t length = 0;  // 0: resting at `to`
  // The whole pitches a Glissando may step to, and how many of them the
  // scale mask allows.
  std::int32_t low = 0;
  std::int32_t high = -1;
  std::uint32_t steps = 0;
  std::uint16_t scale_mask = 0x0FFF;  // bit p: pitch class p (0 = C); none set allows all
  Norb44GlideCurve curve = Norb44GlideCurve::kExponential;

  // Resting at `key`.
  static Glide resting(float key);

  void start(float from, float to, float time, Norb44GlideCurve curve, float sample_rate,
             std::uint16_t mask, float time_scale);
  // A new voice's glide from the part's last note (when it has one).
  void begin(bool has_from, float from, float to, bool legato, const GlideSettings& settings,
             float sample_rate, std::uint16_t mask, float time_scale);
  // A sounding voice moved to a new key, from where it is now.
  void retarget(float to, bool legato, const GlideSettings& settings, float sample_rate,
                std::uint16_t mask, float time_scale);
  // The pitch after `samples` more samples.
  float advance(std::uint32_t samples);
  float value_at(std::uint32_t position) const;
  void rest_at(float key);
};

}  // namespace engine
