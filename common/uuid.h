#pragma once
// 128-bit UUIDs: random (version 4) ones and their standard text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // 16 bytes from the system's cryptographic generator, with version 4 in
  // the high nibble of byte 6 and the variant bits 10 in byte 8.
  static Uuid new_v4();

  // Lower case, 8-4-4-4-12.
  std::string to_string() const;

  // Exactly the 8-4-4-4-12 form, hex digits of either case; no braces, no
  // "urn:uuid:" prefix, no surrounding white space.
  static std::optional<Uuid> parse(std::string_view text);

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace common
