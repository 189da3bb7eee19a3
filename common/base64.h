#pragma once
// Base64 in the standard alphabet with "=" padding (RFC 4648, section 4):
// how a part of a large state travels inside a JSON text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

}  // namespace common
