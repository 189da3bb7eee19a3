#include "engine/pellam/pellam-play/scale_quantiser.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace pellam {
namespace {

constexpr std::uint16_t scale_bits(std::initializer_list<int> intervals) {
  std::uint16_t mask = 0;
  for (int i : intervals) {
    if (i < 12) mask = static_cast<std::uint16_t>(mask | (1u << i));
  }
  return mask;
}

// Positions 1..16 of the row `key.scale`, in row order.
constexpr std::array<std::uint16_t, kScaleBuiltinCount> kScaleMasks = {
    scale_bits({0, 2, 4, 5, 7, 9, 11}),     // Major
    scale_bits({0, 2, 3, 5, 7, 9, 10}),     // Dorian
    scale_bits({0, 1, 3, 5, 7, 8, 10}),     // Phrygian
    scale_bits({0, 2, 4, 6, 7, 9, 11}),     // Lydian
    scale_bits({0, 2, 4, 5, 7, 9, 10}),     // Mixolydian
    scale_bits({0, 2, 3, 5, 7, 8, 10}),     // Minor (Aeolian)
    scale_bits({0, 1, 3, 5, 6, 8, 10}),     // Locrian
    scale_bits({0, 2, 3, 5, 7, 8, 11}),     // Harmonic minor
    scale_bits({0, 2, 3, 5, 7, 9, 11}),     // Melodic minor
    scale_bits({0, 2, 4, 7, 9}),            // Major pentatonic
    scale_bits({0, 3, 5, 7, 10}),           // Minor pentatonic
    scale_bits({0, 3, 5, 6, 7, 10}),        // Blues
    scale_bits({0, 2, 4, 6, 8, 10}),        // Whole tone
    scale_bits({0, 2, 3, 5, 6, 8, 9, 11}),  // Diminished
    scale_bits({0, 1, 4, 5, 7, 8, 10}),     // Phrygian dominant
    scale_bits({0, 2, 3, 6, 7, 8, 11}),     // Hungarian minor
};

constexpr std::uint16_t kPitchClassBits = 0x0FFF;

ScaleQuantiser quantiser_on(std::uint32_t key, std::uint16_t mask) {
  if (mask == 0) return kAllowAllQuantiser;
  return ScaleQuantiser{mask, static_cast<std::uint8_t>((key & 0xFFu) % 12u), 1};
}

}  // namespace

ScaleQuantiser scale_pitch_mask(std::uint32_t key, std::uint32_t scale, std::uint32_t custom) {
  if (scale == kScaleOff) return kAllowAllQuantiser;
  if (scale <= kScaleBuiltinCount) return quantiser_on(key, kScaleMasks[scale - 1]);
  return quantiser_on(key, static_cast<std::uint16_t>(custom & kPitchClassBits));
}

float ScaleQuantiser::snap(float pitch) const {
  // Clamped first so that the integer steps below stay small and exact.
  const double a = std::isnan(pitch) ? 0.0 : std::fmin(std::fmax(static_cast<double>(pitch), -1000.0), 1000.0);
  auto lo = static_cast<std::int32_t>(std::floor(a));
  auto hi = static_cast<std::int32_t>(std::ceil(a));
  if (on != 0) {
    const auto allowed = [this](std::int32_t p) {
      const std::int32_t pc = ((p - static_cast<std::int32_t>(root)) % 12 + 12) % 12;
      return ((mask >> pc) & 1u) != 0;
    };
    // At most 12 steps each way: a mask without bits 0..11 still ends.
    for (int i = 0; i < 12 && !allowed(lo); ++i) --lo;
    for (int i = 0; i < 12 && !allowed(hi); ++i) ++hi;
  }
  return static_cast<float>(hi - a < a - lo ? hi : lo);
}

float ScaleQuantiser::snap_offset(float base, float offset) const {
  // A NaN offset would snap to pitch 0 and drag the note down to the
  // bottom of the range; it moves nothing instead, like an offset of 0.
  if (offset == 0.0f || std::isnan(offset)) return 0.0f;
  return snap(base + offset) - base;
}

std::uint32_t ScaleQuantiser::packed() const {
  return static_cast<std::uint32_t>(mask) | (static_cast<std::uint32_t>(root) << 16) |
         (static_cast<std::uint32_t>(on) << 24);
}

ScaleQuantiser ScaleQuantiser::from_packed(std::uint32_t word) {
  return ScaleQuantiser{static_cast<std::uint16_t>(word & 0xFFFFu), static_cast<std::uint8_t>((word >> 16) & 0xFFu),
                        static_cast<std::uint8_t>(word >> 24)};
}

}  // namespace pellam
