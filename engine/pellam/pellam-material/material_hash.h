#pragma once
// The identity of a material: the SHA-256 digest of its decoded samples.
// Documents store it as text, the material cache keys on it, and a source is
// rebuilt when the hash of its material changes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/sha256.h"

namespace pellam {

struct MaterialHash {
  std::array<std::uint8_t, 32> bytes{};

  // "sha256:" and 64 lower-case hexadecimal digits.
  std::string to_text() const;
  // The text form, or the 64 digits alone; digits in either case. Nothing
  // is trimmed.
  static std::optional<MaterialHash> parse(std::string_view text);

  friend bool operator==(const MaterialHash&, const MaterialHash&) = default;
};

// 64 lower-case hexadecimal digits, high nibble first.
std::string hex_lower(const std::array<std::uint8_t, 32>& bytes);

// SHA-256 over each sample's IEEE-754 single bit pattern, little-endian, in
// run order. Bit patterns are hashed as stored: -0.0 is not +0.0, and NaN
// payloads count.
MaterialHash hash_samples(std::span<const float> samples);

// The same hash fed a block at a time, as a file is decoded, through one
// staging buffer made with the hasher.
class SampleHasher {
 public:
  SampleHasher();
  void update(std::span<const float> samples);
  // Completes a copy of the state.
  MaterialHash finish() const;

 private:
  std::vector<std::uint8_t> staging_;
  common::Sha256 sha_;
};

struct Zone;
struct Material;
// The hash of a zone set: its zones in the given order, each with the hash
// of the Recording it plays (32 zero bytes for an index out of range).
MaterialHash zone_set_hash(std::span<const Zone> zones, std::span<const std::shared_ptr<const Material>> recordings);

}  // namespace pellam
