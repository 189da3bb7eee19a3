#include <openssl/sha.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-material/material_hash.h"

namespace {

// More samples than one staging run, so the runs' seams are crossed.
TEST(MaterialHash, SamplesHashAsTheirLittleEndianBitsAcrossStagingRuns) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{40000}}) {
    std::vector<float> samples(count);
    for (auto& sample : samples) sample = value(random);
    std::vector<std::uint8_t> bytes;
    for (const float sample : samples) {
      const auto bits = std::bit_cast<std::uint32_t>(sample);
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    std::array<std::uint8_t, 32> expected{};
    SHA256(bytes.data(), bytes.size(), expected.data());
    EXPECT_EQ(pellam::hash_samples(samples).bytes, expected) << count;
  }
}

}  // namespace
