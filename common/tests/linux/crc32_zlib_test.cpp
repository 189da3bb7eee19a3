#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/crc32.h"

namespace {

// Random inputs of lengths around the table's byte steps and far beyond.
TEST(Crc32, AgreesWithZlib) {
  std::mt19937_64 random(11);
  for (const std::size_t length : {0, 1, 2, 3, 4, 7, 8, 255, 256, 1000, 45'000, 60'001}) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const auto expected = static_cast<std::uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    EXPECT_EQ(common::crc32(bytes), expected) << length;
  }
}

}  // namespace
