#pragma once
// The key and scale of a Sound as a set of allowed pitch classes: the
// pattern player snaps its steps' pitch offsets with it and the voice its
// routed pitch changes; keyboard notes never pass through it.

#include <cstdint>

namespace pellam {

// The row `key.scale`: 0 is Off, 1 to 16 the built-in scales, 17 Custom.
inline constexpr std::uint32_t kScaleOff = 0;
inline constexpr std::uint32_t kScaleBuiltinCount = 16;
inline constexpr std::uint32_t kScaleCustom = 17;

struct ScaleQuantiser {
  // Bit i: the pitch class i semitones above `root` is allowed (bits 0..11).
  std::uint16_t mask = 0x0FFF;
  std::uint8_t root = 0;  // 0..11, 0 = C
  std::uint8_t on = 0;    // 0: only snaps to the nearest whole semitone

  // The nearest allowed pitch; the lower one on a tie. Input clamped to
  // -1000..1000, NaN gives 0.
  float snap(float pitch) const;
  // The offset that moves `base` onto the nearest allowed pitch of
  // base + offset; an offset of exactly 0 stays 0, in key or not.
  float snap_offset(float base, float offset) const;

  // One 32-bit word: mask in bits 0..15, root in 16..23, on in 24..31.
  std::uint32_t packed() const;
  static ScaleQuantiser from_packed(std::uint32_t word);

  friend bool operator==(const ScaleQuantiser&, const ScaleQuantiser&) = default;
};

// Allows every pitch class and only rounds to semitones.
inline constexpr ScaleQuantiser kAllowAllQuantiser{};

// The quantiser of key `key` (its low byte, mod 12) and scale position
// `scale`; `custom` (bits 0..11) is read only for Custom. An empty set of
// pitch classes gives the allow-all quantiser.
ScaleQuantiser scale_pitch_mask(std::uint32_t key, std::uint32_t scale, std::uint32_t custom);

}  // namespace pellam
