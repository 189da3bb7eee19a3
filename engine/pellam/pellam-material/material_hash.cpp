#include "engine/pellam/pellam-material/material_hash.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "common/hex.h"
#include "common/sha256.h"

namespace pellam {
namespace {

// Samples go to the hasher through a bounded staging buffer, so a long
// recording costs no second copy of itself.
constexpr std::size_t kStagingSamples = 16384;

}  // namespace

std::string hex_lower(const std::array<std::uint8_t, 32>& bytes) {
  std::string text;
  text.reserve(64);
  common::hex_encode(bytes, text);
  return text;
}

std::string MaterialHash::to_text() const { return "sha256:" + hex_lower(bytes); }

MaterialHash hash_samples(std::span<const float> samples) {
  common::Sha256 hasher;
  std::vector<std::uint8_t> staging(4 * std::min(samples.size(), kStagingSamples));
  while (!samples.empty()) {
    const std::size_t count = std::min(samples.size(), kStagingSamples);
    for (std::size_t i = 0; i < count; ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(samples[i]);
      for (std::size_t b = 0; b < 4; ++b) staging[4 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    hasher.update(std::span(staging.data(), 4 * count));
    samples = samples.subspan(count);
  }
  return MaterialHash{hasher.finish()};
}

}  // namespace pellam
