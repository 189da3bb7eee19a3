#include "common/ulid.h"

#include "common/time_text.h"
#include "common/uuid.h"

namespace common {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kTextLength = 26;
constexpr std::uint64_t kMillisMask = 0xFFFF'FFFF'FFFFull;

// Position of the lowest bit of character i in the 128-bit value: the first
// character holds bits 127..125, each further one the next five.
constexpr unsigned shift_of(std::size_t i) { return 125 - 5 * static_cast<unsigned>(i); }

unsigned bits_at(const Ulid& ulid, unsigned shift) {
  std::uint64_t bits = 0;
  if (shift >= 64) {
    bits = ulid.hi >> (shift - 64);
  } else if (shift + 5 <= 64) {
    bits = ulid.lo >> shift;
  } else {
    bits = (ulid.lo >> shift) | (ulid.hi << (64 - shift));
  }
  return static_cast<unsigned>(bits & 0x1F);
}

std::optional<unsigned> digit_value(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::size_t index = kAlphabet.find(c);
  if (index == std::string_view::npos) return std::nullopt;
  return static_cast<unsigned>(index);
}

}  // namespace

Ulid Ulid::from_parts(std::uint64_t millis, std::span<const std::uint8_t, 10> random) {
  Ulid ulid;
  ulid.hi = ((millis & kMillisMask) << 16) | (std::uint64_t{random[0]} << 8) | random[1];
  for (std::size_t i = 2; i < random.size(); ++i) ulid.lo = (ulid.lo << 8) | random[i];
  return ulid;
}

Ulid Ulid::new_ulid() {
  const Uuid uuid = Uuid::new_v4();
  return from_parts(unix_millis_now(), std::span<const std::uint8_t, 16>(uuid.bytes).subspan<6, 10>());
}

std::string Ulid::to_string() const {
  std::string text(kTextLength, '0');
  for (std::size_t i = 0; i < kTextLength; ++i) text[i] = kAlphabet[bits_at(*this, shift_of(i))];
  return text;
}

std::string Ulid::to_lower_string() const {
  std::string text = to_string();
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<Ulid> Ulid::parse(std::string_view text) {
  if (text.size() != kTextLength) return std::nullopt;
  Ulid ulid;
  for (std::size_t i = 0; i < kTextLength; ++i) {
    const std::optional<unsigned> value = digit_value(text[i]);
    if (!value || (i == 0 && *value > 7)) return std::nullopt;
    // Shift the 128-bit value left by five and add the digit.
    ulid.hi = (ulid.hi << 5) | (ulid.lo >> 59);
    ulid.lo = (ulid.lo << 5) | *value;
  }
  return ulid;
}

}  // namespace common
