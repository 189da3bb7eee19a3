#include "common/ui_pack_format.h"

#include <algorithm>

#include "common/hex.h"

namespace common {

namespace {

HmacSha256 derived_context(const HmacSha256& under_pack_key, std::string_view purpose,
                           std::span<const std::uint8_t> salt) {
  Sha256::Digest key = hmac_parts(under_pack_key, {text_bytes(kPackFormatLabel), text_bytes(purpose), salt});
  HmacSha256 context(key);
  wipe_bytes(key);
  return context;
}

}  // namespace

PackKeys derive_pack_keys(std::span<const std::uint8_t, kPackKeySize> pack_key, std::span<const std::uint8_t> salt) {
  const HmacSha256 under_pack_key(pack_key);
  return PackKeys{derived_context(under_pack_key, kPackCipherLabel, salt),
                  derived_context(under_pack_key, kPackTagLabel, salt),
                  derived_context(under_pack_key, kPackNameLabel, salt)};
}

PackId pack_name_id(const PackKeys& keys, std::string_view name) {
  const Sha256::Digest mac = hmac_parts(keys.name, {text_bytes(name)});
  PackId id{};
  std::copy_n(mac.begin(), id.size(), id.begin());
  return id;
}

PackTag pack_index_tag(const PackKeys& keys, std::span<const std::uint8_t> header_and_index) {
  return hmac_parts(keys.tag, {text_bytes(kPackIndexLabel), header_and_index});
}

PackTag pack_entry_tag(const PackKeys& keys, const PackId& id, std::span<const std::uint8_t> content) {
  return hmac_parts(keys.tag, {text_bytes(kPackEntryLabel), id, content});
}

PackTag pack_keystream_block(const PackKeys& keys, const PackId& id, std::uint64_t index) {
  std::array<std::uint8_t, 8> counter{};
  store_le64(counter.data(), index);
  return hmac_parts(keys.cipher, {id, counter});
}

void apply_pack_keystream(const PackKeys& keys, const PackId& id, std::span<std::uint8_t> bytes) {
  std::uint64_t block = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kPackTagSize, ++block) {
    const PackTag stream = pack_keystream_block(keys, id, block);
    const std::size_t count = std::min(kPackTagSize, bytes.size() - at);
    for (std::size_t i = 0; i < count; ++i) bytes[at + i] ^= stream[i];
  }
}

std::string pack_seal_id(std::span<const std::uint8_t, kPackKeySize> pack_key) {
  const Sha256::Digest mac = hmac_sha256(pack_key, text_bytes(kPackSealLabel));
  return "TRKSEAL:" + hex_string(std::span(mac.data(), 8));
}

bool pack_tags_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint64_t load_le64(const std::uint8_t* p) {
  return std::uint64_t{load_le32(p)} | (std::uint64_t{load_le32(p + 4)} << 32);
}

void store_le32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void store_le64(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace common
