#pragma once
// Lower-case hexadecimal text of bytes and of 32-bit words, and the value
// of one digit of either case.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace common {

// Appends two lower-case digits per byte.
void hex_encode(std::span<const std::uint8_t> bytes, std::string& out);

// Two lower-case digits per byte; empty for no bytes.
std::string hex_string(std::span<const std::uint8_t> bytes);

// Appends eight lower-case digits per word, most significant first.
void hex_encode_words(std::span<const std::uint32_t> words, std::string& out);

// The value of a hexadecimal digit of either case; none for any other byte.
std::optional<std::uint8_t> hex_digit_value(char c);

}  // namespace common
