// The step table and the Sub are computed with the project's own series and
// transform in a fixed order of operations, so every build (the Linux tree
// and the Windows DLL) must give the same bits. The hashes were recorded once
// from this code.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/pellam/pellam-engines/blep_oscillator.h"
#include "engine/pellam/pellam-engines/blep_table.h"

namespace pellam {
namespace {

// FNV-1a over the bit patterns.
std::uint64_t bits_hash(std::span<const float> values, std::uint64_t hash = 0xcbf29ce484222325ull) {
  for (float v : values) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    for (int byte = 0; byte < 4; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xffu;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

TEST(SameBits, StepTable) {
  const BlepTable& table = blep_table();
  std::uint64_t hash = bits_hash(table.steps);
  hash = bits_hash(table.ramps, hash);
  hash = bits_hash(std::span<const float>(&table.offset, 1), hash);
  EXPECT_EQ(hash, 0x1f23365aa14b924cull) << std::hex << "0x" << hash;
}

TEST(SameBits, SubBlockPerWave) {
  const std::uint64_t expected[4] = {0xf37da137eed4868eull, 0x9a0d4f98536d0270ull, 0xe5b4f4635019b48full,
                                     0xf0601385f76d5ed3ull};
  for (std::uint8_t wave = 0; wave < 4; ++wave) {
    BlepOscillator osc(44100.0f);
    std::vector<float> out(1000);
    SubSettings settings{.level = 0.3f, .a4 = 442.0f, .octave = -1, .wave = wave, .enabled = 1};
    // A glide, a level ramp and a per-sample block, so that every path of
    // the render enters the hash.
    osc.render(settings, PitchLane{.start = 5.0f, .end = 19.5f}, std::span<float>(out).first(300));
    settings.level = 0.9f;
    PitchLane lane{.per_sample = true};
    for (std::size_t i = 0; i < 16; ++i) lane.pitches[i] = 20.0f - 0.7f * static_cast<float>(i);
    osc.render(settings, lane, std::span<float>(out).subspan(300, 200));
    settings.octave = -2;
    osc.render(settings, PitchLane{.start = 31.0f, .end = 31.0f}, std::span<float>(out).subspan(500));
    EXPECT_EQ(bits_hash(out), expected[wave]) << "wave " << int(wave) << std::hex << " 0x" << bits_hash(out);
  }
}

}  // namespace
}  // namespace pellam
