#pragma once
// HMAC-SHA-256 (RFC 2104 over our SHA-256). A key is absorbed once into a
// keyed context, which then signs any number of messages: each signature
// works on copies, so one context may serve many threads at once.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "common/sha256.h"

namespace common {

class HmacSha256 {
 public:
  // Keys longer than the 64-byte block are hashed first, as RFC 2104 asks.
  explicit HmacSha256(std::span<const std::uint8_t> key);

  // The MAC of the parts' concatenation.
  Sha256::Digest sign(std::initializer_list<std::span<const std::uint8_t>> parts) const;

 private:
  Sha256 inner_;  // the inner padded key absorbed
  Sha256 outer_;  // the outer padded key absorbed
};

// The MAC under a prepared context of the parts' concatenation.
inline Sha256::Digest hmac_parts(const HmacSha256& context,
                                 std::initializer_list<std::span<const std::uint8_t>> parts) {
  return context.sign(parts);
}

Sha256::Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// Overwrites a buffer that held key material, in a way the compiler keeps.
void wipe_bytes(std::span<std::uint8_t> bytes);

// The bytes of a text, for signing it.
inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace common
