/*
 * Checks common::Sha256 against OpenSSL's one-shot SHA256, which serves as the reference for both
 * tests. The first feeds random bytes piecemeal and also hashes them in one call; the second takes
 * a digest midway and carries on.
 */
#include <openssl/sha.h>

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/sha256.h"

namespace {

common::Sha256::Digest openssl_sha256(const std::vector<std::uint8_t>& bytes) {
  common::Sha256::Digest digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

// Lengths around the padding boundaries (55, 56, 63, 64 bytes) and fed in
// uneven pieces, where a buffering fault would show.
TEST(Sha256, AgreesWithOpensslOnRandomInputsFedInPieces) {
  std::mt19937_64 random(7);
  const std::vector<std::size_t> lengths{0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4096, 70001};
  for (const std::size_t length : lengths) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    common::Sha256 hasher;
    std::size_t at = 0;
    while (at < length) {
      // Pieces run from 1 to 97 bytes, so some end inside a 64-byte block and others cross one;
      // the cap stops at the input's end.
      const std::size_t piece = std::min<std::size_t>(length - at, 1 + random() % 97);
      hasher.update(std::span(bytes.data() + at, piece));
      at += piece;
    }
    EXPECT_EQ(hasher.finish(), openssl_sha256(bytes)) << length;
    EXPECT_EQ(common::Sha256::of(bytes), openssl_sha256(bytes)) << length;
  }
}

TEST(Sha256, FinishLeavesTheHasherGoingOn) {
  // 70 bytes leave 6 beyond a full block, so the second update starts on a partly filled one.
  const std::vector<std::uint8_t> first(70, 0x61), both(140, 0x61);
  common::Sha256 hasher;
  hasher.update(first);
  // Had finish() padded the running state itself, the digest of all 140 bytes below would not
  // match.
  EXPECT_EQ(hasher.finish(), openssl_sha256(first));
  hasher.update(first);
  EXPECT_EQ(hasher.finish(), openssl_sha256(both));
}

}  // namespace
