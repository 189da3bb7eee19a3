/*
 * Computes SHA-256 over input that may arrive in pieces. update() feeds whole 64-byte blocks to
 * compress() and keeps the rest in partial_; finish() pads a copy and reads the digest from its
 * state. Between calls partial_size_ stays below 64, and blocks_ with partial_size_ gives the
 * message length.
 */
#include "common/sha256.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/hex.h"

namespace common {
namespace {

// One constant per round, used in this order by compress().
constexpr std::array<std::uint32_t, 64> kRound{
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

// Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would not
// fit after moving up 24 bits.
std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

}  // namespace

// Reads exactly 64 bytes at block. All additions wrap at 32 bits, as the algorithm requires.
void Sha256::compress(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (std::size_t i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  // Each further word mixes four earlier ones, so the schedule has to be filled in ascending
  // order.
  for (std::size_t i = 16; i < 64; ++i) {
    const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choose + kRound[i] + w[i];
    const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    // The order matters: each variable is copied on before it is overwritten, and e takes the old
    // d before d changes.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
  ++blocks_;
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // An empty span may carry a null pointer, which memcpy must not see.
  if (bytes.empty()) return;
  const std::uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  // With 60 bytes held and 100 arriving, 4 complete the block, 64 are compressed directly from the
  // input and 32 are kept.
  if (partial_size_ > 0) {
    const std::size_t take = std::min(left, partial_.size() - partial_size_);
    std::memcpy(partial_.data() + partial_size_, next, take);
    partial_size_ += take;
    next += take;
    left -= take;
    if (partial_size_ < partial_.size()) return;
    compress(partial_.data());
    partial_size_ = 0;
  }
  for (; left >= 64; next += 64, left -= 64) compress(next);
  if (left > 0) std::memcpy(partial_.data(), next, left);
  partial_size_ = left;
}

Sha256::Digest Sha256::finish() const {
  // Padding goes into a copy, so the hasher itself can take more input afterwards.
  Sha256 last = *this;
  // Taken from this object before padding, since the updates below would count the padding too.
  const std::uint64_t bits = blocks_ * 512u + std::uint64_t{partial_size_} * 8u;
  std::array<std::uint8_t, 64> tail{};
  tail[0] = 0x80;
  // Padding must end at byte 56 of a block to leave 8 for the length. A 3-byte message gets 53
  // bytes (3 + 53 + 8 = 64); with 56 held there is no room, so 64 are added and the length lands
  // in the next block.
  const std::size_t pad = partial_size_ < 56 ? 56 - partial_size_ : 120 - partial_size_;
  last.update(std::span(tail.data(), pad));
  std::array<std::uint8_t, 8> length{};
  for (std::size_t i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // These 8 bytes complete the last block, so this update compresses it and the state is final.
  last.update(length);
  Digest digest{};
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(last.state_[i] >> (24 - 8 * j));
  }
  return digest;
}

Sha256::Digest Sha256::of(std::span<const std::uint8_t> bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

// The digest's bytes are its words, most significant byte first, so the
// byte digits are the word digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes) { return hex_string(Sha256::of(bytes)); }

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace common
