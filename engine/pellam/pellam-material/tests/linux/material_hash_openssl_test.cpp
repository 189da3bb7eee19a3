/*
 * Checks pellam::SampleHasher, hash_samples and common::Sha256 against OpenSSL's digest of the
 * same message. Float input goes through little_endian_bytes first, so the expected digest does
 * not depend on the host's byte order. Messages are hashed whole, a sample at a time and in random
 * pieces, and every way of feeding them must end in the same digest. The generators have fixed
 * seeds, so a failing count or trial comes back on the next run.
 */
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "engine/pellam/pellam-material/material_hash.h"

namespace {

using Digest = std::array<std::uint8_t, 32>;

Digest openssl_sha256(std::span<const std::uint8_t> bytes) {
  Digest digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

std::vector<std::uint8_t> little_endian_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(4 * samples.size());
  for (const float sample : samples) {
    const auto bits = std::bit_cast<std::uint32_t>(sample);
    // Shifting the bit pattern gives the low byte first on any host: 1.0f is 0x3F800000 and is
    // pushed as 00 00 80 3F.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
  }
  return bytes;
}

std::vector<float> random_samples(std::size_t count, std::mt19937& random) {
  // Raw bit patterns: NaN payloads, infinities and both zeros are hashed as stored.
  std::vector<float> samples(count);
  // std::mt19937 returns uint_fast32_t, which may be wider than 32 bits; the cast gives bit_cast a
  // source of exactly float's size.
  for (auto& sample : samples) sample = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
  return samples;
}

// More samples than one staging run, so the runs' seams are crossed.
TEST(MaterialHash, SamplesHashAsTheirLittleEndianBitsAcrossStagingRuns) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{40000}}) {
    std::vector<float> samples(count);
    for (auto& sample : samples) sample = value(random);
    EXPECT_EQ(pellam::hash_samples(samples).bytes, openssl_sha256(little_endian_bytes(samples))) << count;
  }
}

// Every padding case of the last block: message lengths 0 to 1,000 bytes,
// whole floats for the sample hasher and any byte count for our SHA-256.
TEST(MaterialHash, EveryMessageLengthMatchesOpenSsl) {
  std::mt19937 random(5);
  const std::vector<float> samples = random_samples(250, random);
  const std::vector<std::uint8_t> bytes = little_endian_bytes(samples);
  // A prefix of count floats is 4 * count bytes, so this loop meets only lengths divisible by 4,
  // up to 4 * 250 = 1000. The byte loop below meets those in between, such as 55 and 56, where the
  // padding starts to need a second block.
  for (std::size_t count = 0; count <= samples.size(); ++count) {
    const std::span<const float> run(samples.data(), count);
    const Digest expected = openssl_sha256(std::span(bytes).first(4 * count));
    EXPECT_EQ(pellam::hash_samples(run).bytes, expected) << count;
    // With count 0 there is no update at all, and finish must still give the digest of the empty
    // message.
    pellam::SampleHasher one_at_a_time;
    for (std::size_t i = 0; i < count; ++i) one_at_a_time.update(run.subspan(i, 1));
    EXPECT_EQ(one_at_a_time.finish().bytes, expected) << count;
  }
  for (std::size_t length = 0; length <= 1000; ++length) {
    std::vector<std::uint8_t> message(length);
    for (auto& byte : message) byte = static_cast<std::uint8_t>(random());
    EXPECT_EQ(common::Sha256::of(message), openssl_sha256(message)) << length;
  }
}

TEST(MaterialHash, AMillionAsMatchOpenSsl) {
  const std::vector<std::uint8_t> message(1'000'000, 'a');
  const Digest expected = openssl_sha256(message);
  EXPECT_EQ(common::Sha256::of(message), expected);
  // The FIPS 180-4 example, so OpenSSL is checked as well.
  const Digest known{0xcd, 0xc7, 0x6e, 0x5c, 0x99, 0x14, 0xfb, 0x92, 0x81, 0xa1, 0xc7, 0xe2, 0x84, 0xd7, 0x3e, 0x67,
                     0xf1, 0x80, 0x9a, 0x48, 0xa4, 0x97, 0x20, 0x0e, 0x04, 0x6d, 0x39, 0xcc, 0xc7, 0x11, 0x2c, 0xd0};
  EXPECT_EQ(expected, known);
  common::Sha256 in_pieces;
  std::mt19937 random(3);
  for (std::size_t at = 0; at < message.size();) {
    // The remainder can be 0, which leaves `at` where it was and makes an empty update that must
    // not disturb the hash. The min cuts the last piece to end exactly at the message's end.
    const std::size_t take = std::min<std::size_t>(random() % 200, message.size() - at);
    in_pieces.update(std::span(message).subspan(at, take));
    at += take;
  }
  EXPECT_EQ(in_pieces.finish(), expected);
}

TEST(MaterialHash, RandomChunkingsMatchOpenSsl) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<float> samples = random_samples(random() % 60000, random);
    const Digest expected = openssl_sha256(little_endian_bytes(samples));
    pellam::SampleHasher hasher;
    for (std::size_t at = 0; at < samples.size();) {
      // Mostly small pieces, now and then one across several staging runs.
      const std::size_t wanted = random() % 8 == 0 ? random() % 40000 : random() % 70;
      const std::size_t take = std::min(wanted, samples.size() - at);
      hasher.update(std::span(samples).subspan(at, take));
      at += take;
    }
    EXPECT_EQ(hasher.finish().bytes, expected) << trial;
  }
}

}  // namespace
