#pragma once
// Lower-case hexadecimal text of bytes and of 32-bit words.

#include <cstdint>
#include <span>
#include <string>

namespace common {

// Appends two lower-case digits per byte.
void hex_encode(std::span<const std::uint8_t> bytes, std::string& out);

// Appends eight lower-case digits per word, most significant first.
void hex_encode_words(std::span<const std::uint32_t> words, std::string& out);

}  // namespace common
