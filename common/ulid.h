#pragma once
// ULIDs: a 48-bit millisecond timestamp followed by 80 random bits, written
// as 26 characters of Crockford's base 32, so that texts sort by time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace common {

struct Ulid {
  // The 128-bit value, most significant half first.
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;

  // The low 48 bits of `millis`, then the ten bytes most significant first.
  static Ulid from_parts(std::uint64_t millis, std::span<const std::uint8_t, 10> random);

  // Now, with the random part taken from bytes 6..15 of a fresh version-4
  // UUID. Its version nibble lands in the top bits of the random part, so
  // the eleventh character of the text is always '8' or '9'.
  static Ulid new_ulid();

  // Upper case, most significant first; the first character carries 3 bits.
  std::string to_string() const;
  std::string to_lower_string() const;

  // Exactly 26 characters of the alphabet in either case, the first at
  // most '7' (anything higher would not fit in 128 bits). Crockford's
  // look-alike substitutes (I, L, O) are not accepted.
  static std::optional<Ulid> parse(std::string_view text);

  std::uint64_t timestamp_ms() const { return hi >> 16; }

  friend bool operator==(const Ulid&, const Ulid&) = default;
};

}  // namespace common
