#pragma once
// CRC-32/ISO-HDLC, the checksum of zlib, PNG and IEEE 802.3: reflected
// polynomial 0xEDB88320, all ones in and out. An editor checks the state it
// rebuilt from parts against it.

#include <cstdint>
#include <span>
#include <string_view>

namespace common {

// The checksum of no bytes is 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);
std::uint32_t crc32(std::string_view bytes);

}  // namespace common
