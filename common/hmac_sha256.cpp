/*
 * Signs messages with two SHA-256 states that the constructor primes with the padded key. Signing
 * finishes copies of them, so the key is absorbed only once.
 */
#include "common/hmac_sha256.h"

#include <array>

namespace common {

namespace {
constexpr std::size_t kBlock = 64;
}

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) {
  // Must start as zeros: they fill up a short key, or the digest of a long one, to the full block.
  std::array<std::uint8_t, kBlock> block{};
  if (key.size() > kBlock) {
    const Sha256::Digest digest = Sha256::of(key);
    std::copy(digest.begin(), digest.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::array<std::uint8_t, kBlock> pad{};
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
  inner_.update(pad);
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5c;
  outer_.update(pad);
  // The padded key leaves no copy on the stack.
  wipe_bytes(block);
  wipe_bytes(pad);
}

Sha256::Digest HmacSha256::sign(std::initializer_list<std::span<const std::uint8_t>> parts) const {
  Sha256 inner = inner_;
  for (const auto& part : parts) inner.update(part);
  const Sha256::Digest inner_digest = inner.finish();
  Sha256 outer = outer_;
  // The outer hash takes the finished inner digest, not the message.
  outer.update(inner_digest);
  return outer.finish();
}

void wipe_bytes(std::span<std::uint8_t> bytes) {
  // Volatile keeps the stores, which could otherwise be dropped for a buffer that is never read
  // again.
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

Sha256::Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  return HmacSha256(key).sign({message});
}

}  // namespace common
