#pragma once
// Test signals shared by the filter tests.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"

namespace pellam::test {

// Full-scale uniform noise in [-1, 1) from a fixed seed.
inline std::vector<float> filter_test_noise(std::size_t length, std::uint64_t seed = 7) {
  std::vector<float> out(length);
  for (float& v : out) v = static_cast<float>(draw_bipolar(seed));
  return out;
}

}  // namespace pellam::test
