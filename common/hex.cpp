/*
 * Writes bytes and words as hexadecimal by appending to the caller's text, which keeps what it
 * already held, and reads back single digits.
 */
#include "common/hex.h"

#include <string_view>

namespace common {
namespace {
constexpr std::string_view kDigits = "0123456789abcdef";
}  // namespace

void hex_encode(std::span<const std::uint8_t> bytes, std::string& out) {
  out.reserve(out.size() + 2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    // The high half goes first, so 0x3A gives "3a".
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
}

std::string hex_string(std::span<const std::uint8_t> bytes) {
  std::string text;
  hex_encode(bytes, text);
  return text;
}

void hex_encode_words(std::span<const std::uint32_t> words, std::string& out) {
  out.reserve(out.size() + 8 * words.size());
  for (const std::uint32_t word : words) {
    // Runs from the top digit down and keeps leading zeros: 0x1F gives "0000001f".
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kDigits[(word >> shift) & 0xF]);
  }
}

std::optional<std::uint8_t> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace common
