#pragma once
// SHA-256 (FIPS 180-4), our own so that both builds hash alike without a
// library the Windows build lacks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  void update(std::span<const std::uint8_t> bytes);
  // Completes a copy of the state, so the hasher may go on afterwards.
  Digest finish() const;

  static Digest of(std::span<const std::uint8_t> bytes);

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                      0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
  std::uint64_t blocks_ = 0;  // 64-byte blocks already compressed
  std::array<std::uint8_t, 64> partial_{};
  std::size_t partial_size_ = 0;
};

// The digest as 64 lower-case hex digits: its eight words in order, each
// most significant digit first.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace common
