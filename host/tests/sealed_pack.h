/*
 * Seals a list of files into an in-memory pack under a fixed key and salt, and writes pack bytes
 * to ui.pak in a folder the test names. Sealing and writing are separate steps, so a test can
 * change the bytes in between.
 */
#pragma once
// Packs sealed in tests, with keys of the tests' own (never the build's).

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ui_pack_format.h"
#include "host/ui_pack.h"
#include "tools/ui-pack-seal/ui_pack_seal.h"

namespace host::testing {

// Byte 31 is 0xA0 + 93 = 253, so the steps of three still fit a byte there.
inline common::PackKey test_pack_key() {
  common::PackKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + 3 * i);
  return key;
}

inline common::PackKey other_pack_key() {
  common::PackKey key = test_pack_key();
  key[31] ^= 0x01;
  return key;
}

inline constexpr common::PackSalt kTestSalt{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};

// If sealing fails, the running test is marked failed but goes on, with an empty vector.
inline std::vector<std::uint8_t> sealed_pack(const std::vector<ui_pack_seal::PackFile>& files,
                                             const common::PackKey& key = test_pack_key()) {
  auto pack = ui_pack_seal::seal_pack(files, key, kTestSalt);
  EXPECT_TRUE(pack.has_value());
  return pack.value_or(std::vector<std::uint8_t>());
}

inline void write_pack(const std::filesystem::path& folder, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(folder / "ui.pak", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace host::testing
