// The step table and the Sub are computed with the project's own series and
// transform in a fixed order of operations, so every build (the Linux tree
// and the Windows DLL) must give the same bits. The hashes were recorded once
// from this code.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/pellam/pellam-engines/analogue_engine.h"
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


// Each analogue model through a glide, a shape, a pulse width drifted by the
// note and a wave moved over a segment longer than the block.
TEST(SameBits, AnalogueBlockPerModel) {
  const std::uint64_t expected[3] = {0x4cd406c98bc19549ull, 0x4b9d0b03eeeaf946ull, 0x14deee0c1ce426a7ull};
  for (std::uint8_t model = 0; model < 3; ++model) {
    ShapeLane squeeze{.off = 0, .kind = 3};
    squeeze.values.fill(0.35f);
    AnalogueParams p{.shape1 = squeeze, .shape2 = {}, .wave = 0.45f, .pw = 0.31f, .sublvl = 0.7f, .mdetune = 33.0f,
                     .a4 = 441.5f, .ana_amt = 0.6f, .model = model, .quality = 2, .subshape = 3};
    AnalogueEngine engine(44100.0f, 1, 0, 1);
    engine.note_on(2, SourceNote{.id = 0x5bd1e995});
    std::vector<float> out(256);
    for (std::size_t at = 0; at < out.size(); at += 16) {
      if (at == 160) {
        p.shape1.kind = 0;
        p.length = 48;
        p.wave = 0.95f;
      }
      const PitchLane lane = at < 160 ? PitchLane{.start = 2.0f + 2.4f * static_cast<float>(at / 16),
                                                  .end = 4.4f + 2.4f * static_cast<float>(at / 16)}
                                      : PitchLane{.start = 26.0f, .end = 26.0f};
      p.elapsed = static_cast<std::uint16_t>(at < 160 ? 0 : (at - 160) % 48);
      engine.render(2, p, lane, std::nullopt, std::span<float>(out).subspan(at, 16));
    }
    EXPECT_EQ(bits_hash(out), expected[model]) << "model " << int(model) << std::hex << " 0x" << bits_hash(out);
  }
}

}  // namespace
}  // namespace pellam
