#include "common/uuid.h"

#include <span>

#include "common/hex.h"
#include "platform/platform.h"

namespace common {
namespace {

constexpr std::size_t kUuidTextLength = 36;

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

Uuid Uuid::new_v4() {
  Uuid uuid;
  platform::random_bytes(uuid.bytes);
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
  return uuid;
}

std::string Uuid::to_string() const {
  std::string text;
  text.reserve(kUuidTextLength);
  const std::span<const std::uint8_t> all(bytes);
  hex_encode(all.subspan(0, 4), text);
  text.push_back('-');
  hex_encode(all.subspan(4, 2), text);
  text.push_back('-');
  hex_encode(all.subspan(6, 2), text);
  text.push_back('-');
  hex_encode(all.subspan(8, 2), text);
  text.push_back('-');
  hex_encode(all.subspan(10, 6), text);
  return text;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != kUuidTextLength) return std::nullopt;
  Uuid uuid;
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < kUuidTextLength; ++i) {
    if (is_hyphen_position(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const std::optional<std::uint8_t> value = hex_digit_value(text[i]);
    if (!value) return std::nullopt;
    std::uint8_t& byte = uuid.bytes[nibble / 2];
    byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? *value << 4 : byte | *value);
    ++nibble;
  }
  return uuid;
}

}  // namespace common
