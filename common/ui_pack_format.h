#pragma once
// The layout and the keyed steps of the sealed UI pack ("ui.pak"), shared
// by the module that reads packs and the tool that seals them: both must
// agree on every label here, or no pack opens.
//
// Layout (integers unsigned little-endian): the 8-byte magic, a 16-byte
// salt, the record count N (4 bytes), N index records of 32 bytes sorted by
// id in byte order (id 16, offset 8, size 4, reserved 4), the 32-byte index
// tag, then the entry bodies, each its enciphered content followed by its
// 32-byte tag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/hmac_sha256.h"

namespace common {

inline constexpr std::string_view kPackMagic{"TRKPAK\x01\x00", 8};
inline constexpr std::size_t kPackSaltSize = 16;
inline constexpr std::size_t kPackHeaderSize = 28;  // magic, salt, N
inline constexpr std::size_t kPackRecordSize = 32;
inline constexpr std::size_t kPackTagSize = 32;
inline constexpr std::size_t kPackKeySize = 32;
inline constexpr std::size_t kPackIdSize = 16;
// The header and the index tag of a pack without entries.
inline constexpr std::size_t kPackMinSize = kPackHeaderSize + kPackTagSize;

using PackKey = std::array<std::uint8_t, kPackKeySize>;
using PackSalt = std::array<std::uint8_t, kPackSaltSize>;
using PackId = std::array<std::uint8_t, kPackIdSize>;
using PackTag = Sha256::Digest;

// The derivation and signing labels. Fixed for the life of the format:
// changing one makes every pack sealed before unreadable.
inline constexpr std::string_view kPackFormatLabel = "trelk-ui-pack-v1";  // 16 bytes
inline constexpr std::string_view kPackCipherLabel = "enc";
inline constexpr std::string_view kPackTagLabel = "mac";
inline constexpr std::string_view kPackNameLabel = "name";
inline constexpr std::string_view kPackIndexLabel = "index";
inline constexpr std::string_view kPackEntryLabel = "entry";
inline constexpr std::string_view kPackSealLabel = "trelk-ui-pack-seal";
static_assert(kPackFormatLabel.size() == 16 && kPackCipherLabel.size() == 3 && kPackTagLabel.size() == 3 &&
              kPackNameLabel.size() == 4 && kPackIndexLabel.size() == 5 && kPackEntryLabel.size() == 5);

// The three keyed contexts of one pack, derived from the pack key and the
// pack's salt.
struct PackKeys {
  HmacSha256 cipher;
  HmacSha256 tag;
  HmacSha256 name;
};

PackKeys derive_pack_keys(std::span<const std::uint8_t, kPackKeySize> pack_key, std::span<const std::uint8_t> salt);

// An entry's id: the first 16 bytes of the name's MAC under the name key.
PackId pack_name_id(const PackKeys& keys, std::string_view name);

// The tag over the header and index (the file's first 28 + 32N bytes).
PackTag pack_index_tag(const PackKeys& keys, std::span<const std::uint8_t> header_and_index);

// The tag over one entry's id and enciphered content.
PackTag pack_entry_tag(const PackKeys& keys, const PackId& id, std::span<const std::uint8_t> content);

// Block i of an entry's keystream.
PackTag pack_keystream_block(const PackKeys& keys, const PackId& id, std::uint64_t index);

// Enciphers or deciphers in place (the same operation): each 32 bytes are
// combined with the next keystream block.
void apply_pack_keystream(const PackKeys& keys, const PackId& id, std::span<std::uint8_t> bytes);

// "TRKSEAL:" and 16 lower-case hex digits naming the key a pack is sealed
// with, for log lines; the key cannot be got back from it.
std::string pack_seal_id(std::span<const std::uint8_t, kPackKeySize> pack_key);

// Whole-tag comparison without an early exit, so the time taken tells
// nothing of where two tags differ.
bool pack_tags_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Little-endian fields.
std::uint32_t load_le32(const std::uint8_t* p);
std::uint64_t load_le64(const std::uint8_t* p);
void store_le32(std::uint8_t* p, std::uint32_t value);
void store_le64(std::uint8_t* p, std::uint64_t value);

}  // namespace common
