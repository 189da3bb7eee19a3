#pragma once
// The identity of a material: the SHA-256 digest of its decoded samples.
// Documents store it as text, the material cache keys on it, and a source is
// rebuilt when the hash of its material changes.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pellam {

struct MaterialHash {
  std::array<std::uint8_t, 32> bytes{};

  // "sha256:" and 64 lower-case hexadecimal digits.
  std::string to_text() const;

  friend bool operator==(const MaterialHash&, const MaterialHash&) = default;
};

// 64 lower-case hexadecimal digits, high nibble first.
std::string hex_lower(const std::array<std::uint8_t, 32>& bytes);

// SHA-256 over each sample's IEEE-754 single bit pattern, little-endian, in
// run order. Bit patterns are hashed as stored: -0.0 is not +0.0, and NaN
// payloads count.
MaterialHash hash_samples(std::span<const float> samples);

}  // namespace pellam
