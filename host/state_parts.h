#pragma once
// The description of a state too large to travel inline to the editor,
// which then fetches it in parts and checks what it got.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace host {

struct StatePartsInfo {
  // SHA-256 of the state's JSON text, 64 lower-case hexadecimal digits.
  std::string hash;
  std::uint64_t parts = 0;
  std::uint64_t bytes = 0;
  // CRC-32/ISO-HDLC (zlib's) of the same bytes.
  std::uint32_t crc32 = 0;

  bool operator==(const StatePartsInfo&) const = default;
};

// The parts a text of `bytes` bytes takes: rounded up, at least 1 even for
// an empty text; a part size of 0 counts as 1.
std::uint64_t state_part_count(std::uint64_t bytes, std::uint64_t part_size);

// Sets "parts", "bytes", "crc32" and "hash" of an object, replacing members
// of those names; any other value is left as it is.
void state_parts_meta(const StatePartsInfo& info, nlohmann::json& value);

}  // namespace host
