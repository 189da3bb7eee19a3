// The step table, the Sub, the built-in wavetables and the wavetable engine
// are computed with the project's own series and transform in a fixed order
// of operations, so every build (the Linux tree and the Windows DLL) must
// give the same bits. The hashes were recorded once
// from this code.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/pellam/pellam-engines/analogue_engine.h"
#include "engine/pellam/pellam-engines/blep_oscillator.h"
#include "engine/pellam/pellam-engines/blep_table.h"
#include "engine/pellam/pellam-engines/builtin_tables.h"
#include "engine/pellam/pellam-engines/wavetable_engine.h"
#include "engine/pellam/pellam-engines/granular_engine.h"
#include "engine/pellam/pellam-engines/spectral_engine.h"
#include "engine/pellam/pellam-engines/tests/analysed_recording.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"

namespace pellam {
namespace {

// One hash covers three parts: the result for the steps seeds the hash of the ramps, and that
// seeds the hash of the offset. The order of the calls is therefore part of the expected value.
// The offset is a single float, wrapped in a span of one so that it can go through the same
// function.
TEST(SameBits, StepTable) {
  const BlepTable& table = blep_table();
  std::uint64_t hash = test::bits_hash(table.steps);
  hash = test::bits_hash(table.ramps, hash);
  hash = test::bits_hash(std::span<const float>(&table.offset, 1), hash);
  EXPECT_EQ(hash, 0x1f23365aa14b924cull) << std::hex << "0x" << hash;
}

TEST(SameBits, SubBlockPerWave) {
  const std::uint64_t expected[4] = {0xf37da137eed4868eull, 0x9a0d4f98536d0270ull, 0xe5b4f4635019b48full,
                                     0xf0601385f76d5ed3ull};
  for (std::uint8_t wave = 0; wave < 4; ++wave) {
    // A fresh oscillator for each wave keeps phase and level from carrying over, so each hash
    // depends on its own wave alone and one failing wave does not upset the next.
    BlepOscillator osc(44100.0f);
    std::vector<float> out(1000);
    SubSettings settings{.level = 0.3f, .a4 = 442.0f, .octave = -1, .wave = wave, .enabled = 1};
    // A glide, a level ramp and a per-sample block, so that every path of
    // the render enters the hash.
    osc.render(settings, PitchLane{.start = 5.0f, .end = 19.5f}, std::span<float>(out).first(300));
    // The settings object is kept between the calls: the level goes from 0.3 to 0.9 here and stays
    // there for the last stretch. The three calls cover samples 0 to 299, 300 to 499 and 500 to
    // 999 and continue the same oscillator, so neither their order nor their lengths can change
    // without new hashes.
    settings.level = 0.9f;
    PitchLane lane{.per_sample = true};
    // Sixteen pitches falling from 20 to 9.5 in steps of 0.7.
    for (std::size_t i = 0; i < 16; ++i) lane.pitches[i] = 20.0f - 0.7f * static_cast<float>(i);
    osc.render(settings, lane, std::span<float>(out).subspan(300, 200));
    settings.octave = -2;
    osc.render(settings, PitchLane{.start = 31.0f, .end = 31.0f}, std::span<float>(out).subspan(500));
    EXPECT_EQ(test::bits_hash(out), expected[wave]) << "wave " << int(wave) << std::hex << " 0x" << test::bits_hash(out);
  }
}


// The hash is threaded through the levels, so their order and their contents both count, while the
// explicit seed gives the first level something to start from.
TEST(SameBits, BuiltinTableSet) {
  const Table& table = *builtin_table_set()->table();
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const std::vector<float>& level : table.levels) hash = test::bits_hash(level, hash);
  EXPECT_EQ(hash, 0xaed9b8f99a154b1dull) << std::hex << "0x" << hash;
}

TEST(SameBits, WavetableBlockPerQuality) {
  const std::uint64_t expected[3] = {0x5087a38bcfc48f0dull, 0xee09e899c3649b01ull, 0x2375b26e1cafcc47ull};
  std::vector<float> input(16);
  // A ramp from -0.4 to 0.35, so the modulation input has both signs and a different value at each
  // sample of the block.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.05f * static_cast<float>(i) - 0.4f;
  for (std::uint8_t quality = 0; quality < 3; ++quality) {
    // Built anew for each quality, because the render advances the voice's state and the hash
    // covers the output from the first sample.
    WavetableEngine engine(44100.0f, 1, nullptr, 0, 1);
    engine.note_on(2, SourceNote{.id = 0x9e3779b1u, .onset = 1});
    std::vector<float> out(480);
    // A frame glide, a pitch glide, per-sample shape amounts and pitches,
    // FM from an input and a Stepped stretch, so that every path of the
    // render enters the hash.
    WavetableParams p;
    p.pos = 60.5f;
    p.a4 = 442.0f;
    p.quality = quality;
    p.unison = 3;
    p.shape1.kind = 5;
    p.shape1.values.fill(0.35f);
    p.shape2.kind = 6;
    p.shape2.values.fill(0.5f);
    // Thirty blocks of 16 samples. The parameters live outside this loop, so what is changed at
    // sample 160 or 320 holds until the end; the pitch lane is rebuilt for each block.
    for (std::size_t at = 0; at < out.size(); at += 16) {
      const std::span<float> block = std::span<float>(out).subspan(at, 16);
      if (at == 160) {
        // The frame target jumps from 60.5 to 200 over a segment of 64 samples, four blocks long,
        // so the glide spans several render calls.
        p.pos = 200.0f;
        p.smooth_len = 64;
        p.shape1.kind = 1;
        p.shape1.mode = 1;
        for (std::size_t i = 0; i < 16; ++i) p.shape1.values[i] = 0.02f * static_cast<float>(i);
      }
      // Counts from the start of the segment: 0 at sample 160, 16 at 176 and 64 at 224. From there
      // on it is at or beyond smooth_len, so the blocks after the glide are hashed too.
      if (at >= 160) p.elapsed = static_cast<std::uint16_t>(at - 160);
      if (at == 320) p.interp = 1;
      // The block number is a whole-number division, so block n glides from 3.0 + 0.1n to 3.1 +
      // 0.1n and each block starts where the one before it ended, apart from rounding.
      const float step = 0.1f * static_cast<float>(at / 16);
      PitchLane pitch{.start = 3.0f + step, .end = 3.1f + step};
      // Only this one block has a pitch for each sample, falling from 15 to 7.5; the next block
      // returns to the start and end glide.
      if (at == 240) {
        pitch.per_sample = true;
        for (std::size_t i = 0; i < 16; ++i) pitch.pitches[i] = 15.0f - 0.5f * static_cast<float>(i);
      }
      engine.render(2, p, pitch, std::span<const float>(input), block);
    }
    // A silent render would hash the same on each build as well, so the peak check makes sure that
    // there is a real signal behind the hash.
    EXPECT_GT(*std::ranges::max_element(out), 0.5f);
    EXPECT_EQ(test::bits_hash(out), expected[quality]) << "quality " << int(quality) << std::hex << " 0x" << test::bits_hash(out);
  }
}

TEST(SameBits, GranularBlockPerWindow) {
  const std::uint64_t expected[6] = {0xddddc539e445b6aeull, 0x44615b24ff359dc5ull, 0xa5e8f656fd384b64ull,
                                     0x2cc384658fbcb6a0ull, 0x49e95ef9af7f520bull, 0x64cb343b7351cd8eull};
  // Six windows are run over three qualities: window % 3 pairs windows 0 and 3 with quality 0, 1
  // and 4 with quality 1, and 2 and 5 with quality 2. A change in one quality therefore shows up
  // in two of the hashes.
  for (std::uint8_t window = 0; window < 6; ++window) {
    GranularEngine engine(48000.0f, 1, EngineCaps{.grains = 64}, test::analysed_recording(), false, 0);
    SampleExtras p{.pos = 0.4f, .scan = -0.7f, .gsize = 0.005f, .gdens = 150.0f, .gspray = 0.01f, .glimit = 8,
                   .unison = 2, .gwin = window, .mode = 1, .quality = static_cast<std::uint8_t>(window % 3)};
    engine.note_on(1, SourceNote{.pitch = 63.0f, .velocity = 0.8f, .id = 0x9e3779b1u | 1u, .group = 1});
    std::vector<float> out(1024);
    for (std::size_t at = 0; at < out.size(); at += 16) {
      engine.render(1, p, PitchLane{.start = -6.5f, .end = -6.5f}, std::nullopt, std::span<float>(out).subspan(at, 16));
    }
    // Guards against a hash of pure silence, which would match without exercising a single grain.
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
    EXPECT_EQ(test::bits_hash(out), expected[window]) << "window " << int(window) << std::hex << " 0x" << test::bits_hash(out);
  }
}

TEST(SameBits, SpectralBlockPerQuality) {
  const std::uint64_t expected[3] = {0xd211286edba1e7bfull, 0xd81ab1a71ae9a342ull, 0xd3fe4b41e164393aull};
  CurveSet tables;
  // The curves are built once and given to each of the three engines, so quality is the only thing
  // that differs between the hashes.
  tables.points["a.smp2.mask"] = {{0.0f, 1.0f, 0.0f}, {0.2f, -0.5f, 0.7f}, {1.0f, 0.3f, 0.0f}};
  for (std::uint8_t quality = 0; quality < 3; ++quality) {
    SpectralEngine engine(48000.0f, 1, test::analysed_recording(), tables, 0, 1);
    SampleExtras p{.pos = 0.25f, .mask = 0.6f, .mode = 2, .quality = quality};
    engine.note_on(0, SourceNote{.pitch = 60.0f, .velocity = 1.0f, .id = 3});
    std::vector<float> out(2048);
    // 128 blocks of 16 samples; the voice keeps its state between them, so a changed block length
    // would be a different sequence of calls.
    for (std::size_t at = 0; at < out.size(); at += 16) {
      engine.render(0, p, PitchLane{.start = -8.25f, .end = -8.25f}, std::nullopt,
                    std::span<float>(out).subspan(at, 16));
    }
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
    EXPECT_EQ(test::bits_hash(out), expected[quality]) << "quality " << int(quality) << std::hex << " 0x" << test::bits_hash(out);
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
      // Switches shape1 off and moves the wave from 0.45 to 0.95 while the voice is sounding. Both
      // changes stay in place for the remaining six blocks.
      if (at == 160) {
        p.shape1.kind = 0;
        p.length = 48;
        p.wave = 0.95f;
      }
      // Block n glides from 2 + 2.4n to 4.4 + 2.4n. The tenth block, n = 9, ends at 4.4 + 21.6 =
      // 26, which is the pitch held afterwards, so the lane has no jump at sample 160.
      const PitchLane lane = at < 160 ? PitchLane{.start = 2.0f + 2.4f * static_cast<float>(at / 16),
                                                  .end = 4.4f + 2.4f * static_cast<float>(at / 16)}
                                      : PitchLane{.start = 26.0f, .end = 26.0f};
      // Runs 0, 16, 32 and then 0 again, staying below the length of 48, so the last 96 samples
      // hold two whole segments of three blocks each.
      p.elapsed = static_cast<std::uint16_t>(at < 160 ? 0 : (at - 160) % 48);
      engine.render(2, p, lane, std::nullopt, std::span<float>(out).subspan(at, 16));
    }
    EXPECT_EQ(test::bits_hash(out), expected[model]) << "model " << int(model) << std::hex << " 0x" << test::bits_hash(out);
  }
}

}  // namespace
}  // namespace pellam
