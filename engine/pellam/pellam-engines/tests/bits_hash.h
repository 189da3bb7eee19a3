#pragma once
// FNV-1a over the bit patterns of rendered samples: the "same bits in every
// build" tests record one from our own arithmetic and assert it, so the
// Windows build run under wine proves it gives the same bits.

#include <bit>
#include <cstdint>
#include <span>

namespace pellam::test {

inline std::uint64_t bits_hash(std::span<const float> values, std::uint64_t hash = 0xcbf29ce484222325ull) {
  for (const float v : values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int byte = 0; byte < 4; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xffu;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

}  // namespace pellam::test
