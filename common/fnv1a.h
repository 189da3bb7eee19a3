#pragma once
// The 64-bit FNV-1a hash with the published offset basis and prime: the
// sample library names its files and samples by it, so other products
// sharing the store find the same names.

#include <cstdint>
#include <string_view>

namespace common {

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = kFnv1a64Offset;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnv1a64Prime;
  }
  return hash;
}

}  // namespace common
