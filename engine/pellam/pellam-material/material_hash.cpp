/*
 * Turns decoded samples and zone lists into SHA-256 digests, and digests into text and back.
 * Floats and 32-bit fields pass through one little-endian writer, so the same values give the same
 * digest whatever the machine's byte order. A zone set is hashed from its recordings' stored
 * content hashes, not their samples, so those hashes must be filled in first.
 */
#include "engine/pellam/pellam-material/material_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/hex.h"
#include "engine/pellam/pellam-material/material.h"

namespace pellam {
namespace {

// Samples reach SHA-256 through one bounded staging buffer, so hashing a
// long recording costs no second copy of it and nothing per block.
constexpr std::size_t kHashBlockSamples = 16384;
constexpr std::size_t kHashStagingBytes = 4 * kHashBlockSamples;

// Shifts rather than copies memory, so 0x01020304 is written as 04 03 02 01 on every machine.
void put_le32(std::uint8_t* out, std::uint32_t value) {
  for (std::size_t b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// A hexadecimal digit in either case, or -1.
int hash_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hex_lower(const std::array<std::uint8_t, 32>& bytes) {
  std::string text;
  text.reserve(64);
  common::hex_encode(bytes, text);
  return text;
}

std::string MaterialHash::to_text() const { return "sha256:" + hex_lower(bytes); }

// The length is settled before the loop, so the digit indexes stay within 64 characters. The
// prefix must be lower case even though the digits need not be.
std::optional<MaterialHash> MaterialHash::parse(std::string_view text) {
  constexpr std::string_view kPrefix = "sha256:";
  if (text.size() <= 6) return std::nullopt;
  std::string_view digits = text;
  if (text.starts_with(kPrefix)) {
    if (text.size() != kPrefix.size() + 64) return std::nullopt;
    digits.remove_prefix(kPrefix.size());
  } else if (text.size() != 64) {
    return std::nullopt;
  }
  MaterialHash hash;
  for (std::size_t i = 0; i < hash.bytes.size(); ++i) {
    const int high = hash_digit_value(digits[2 * i]);
    const int low = hash_digit_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits make a byte, high nibble first: "a5" gives 10 * 16 + 5 = 165.
    hash.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return hash;
}

SampleHasher::SampleHasher() : staging_(kHashStagingBytes) {}

// Splitting a run over several calls does not change the digest, since only the byte stream
// counts. A run of 40,000 samples goes through staging as 16,384, 16,384 and 7,232; an empty one
// adds nothing.
void SampleHasher::update(std::span<const float> samples) {
  while (!samples.empty()) {
    const std::size_t count = std::min(samples.size(), kHashBlockSamples);
    std::uint8_t* out = staging_.data();
    for (std::size_t i = 0; i < count; ++i) put_le32(out + 4 * i, std::bit_cast<std::uint32_t>(samples[i]));
    sha_.update(std::span<const std::uint8_t>(out, 4 * count));
    samples = samples.subspan(count);
  }
}

MaterialHash SampleHasher::finish() const { return MaterialHash{sha_.finish()}; }

MaterialHash hash_samples(std::span<const float> samples) {
  SampleHasher hasher;
  hasher.update(samples);
  return hasher.finish();
}

MaterialHash zone_set_hash(std::span<const Zone> zones, std::span<const std::shared_ptr<const Material>> recordings) {
  common::Sha256 sha;
  // The tag and the zone count open the stream, so even an empty set hashes 13 bytes. Changing the
  // tag, the field order or a width changes the hash of every zone set.
  constexpr std::string_view kTag = "zoneset/1";
  sha.update(std::span(reinterpret_cast<const std::uint8_t*>(kTag.data()), kTag.size()));
  std::array<std::uint8_t, 4> count{};
  put_le32(count.data(), static_cast<std::uint32_t>(zones.size()));
  sha.update(count);

  // One zone's fields after its recording's hash: keys and velocities, root,
  // start, length, loop flag with its points, tune and volume.
  std::array<std::uint8_t, 4 + 3 * 4 + 1 + 2 * 4 + 2 * 4> fields{};
  for (const Zone& zone : zones) {
    const MaterialHash* played = nullptr;
    // A null entry counts like an index out of range. The index itself is not hashed, so
    // reordering the recordings and renumbering the zones to match keeps the digest.
    if (zone.recording < recordings.size() && recordings[zone.recording]) {
      played = &recordings[zone.recording]->content_hash;
    }
    const MaterialHash none;
    sha.update((played ? *played : none).bytes);

    std::uint8_t* out = fields.data();
    *out++ = zone.lokey;
    *out++ = zone.hikey;
    *out++ = zone.lovel;
    *out++ = zone.hivel;
    put_le32(out, std::bit_cast<std::uint32_t>(zone.root));
    out += 4;
    put_le32(out, zone.start);
    out += 4;
    put_le32(out, zone.end);
    out += 4;
    *out++ = zone.loop_on ? 1 : 0;
    // Loop points count only when the loop is on: a zone writes 25 bytes without them and 33 with
    // them, and the flag byte before them tells the two apart.
    if (zone.loop_on) {
      put_le32(out, zone.loop_start);
      out += 4;
      put_le32(out, zone.loop_end);
      out += 4;
    }
    put_le32(out, std::bit_cast<std::uint32_t>(zone.tune));
    out += 4;
    put_le32(out, std::bit_cast<std::uint32_t>(zone.volume));
    out += 4;
    // Only the bytes just written are hashed, because the tail of the buffer may still hold the
    // previous zone's fields.
    sha.update(std::span<const std::uint8_t>(fields.data(), static_cast<std::size_t>(out - fields.data())));
  }
  return MaterialHash{sha.finish()};
}

}  // namespace pellam
