#include "engine/pellam/pellam-play/scale_quantiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace pellam {
namespace {

constexpr float kQuantNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ScaleQuantiser, SnapsToTheNearestPitchOfTheKeyWithTheLowerOneOnATie) {
  struct Case {
    std::uint32_t key, scale;
    float pitch, want;
  };
  const Case cases[] = {
      {0, 1, 61.0f, 60.0f},  // C sharp: halfway between C and D
      {0, 1, 61.6f, 62.0f},
      {0, 1, 66.0f, 65.0f},  // F sharp: halfway between F and G
      {0, 1, 64.0f, 64.0f},
      {0, 1, 63.2f, 64.0f},  // D sharp nearer E than D once it leans up
      {2, 6, 63.0f, 62.0f},  // D minor
      {2, 6, 65.0f, 65.0f},
      {2, 6, 66.0f, 65.0f},
      {2, 6, 71.0f, 70.0f},  // B between B flat and C
      {0, 0, 60.4f, 60.0f},  // Off: whole semitones only
      {0, 0, 60.5f, 60.0f},
      {0, 0, 60.6f, 61.0f},
      {0, 0, -0.5f, -1.0f},
      {0, 1, 2000.0f, 1000.0f},  // clamped before snapping
      {0, 0, -2000.0f, -1000.0f},
      {0, 1, kQuantNaN, 0.0f},
      {3, 11, kQuantNaN, 1.0f},  // NaN reads as pitch 0, which is out of E flat minor pentatonic
      {0, 1, std::numeric_limits<float>::infinity(), 1000.0f},
  };
  for (const Case& c : cases) {
    const ScaleQuantiser q = scale_pitch_mask(c.key, c.scale, 0);
    EXPECT_EQ(q.snap(c.pitch), c.want) << "key " << c.key << " scale " << c.scale << " pitch " << c.pitch;
  }
}

TEST(ScaleQuantiser, BuildsTheMaskRootAndFlagFromTheKeyRows) {
  struct Case {
    std::uint32_t key, scale, custom;
    ScaleQuantiser want;
  };
  const Case cases[] = {
      {0, 0, 0x0ABC, kAllowAllQuantiser},
      {0, 1, 0, {0x0AB5, 0, 1}},   // Major
      {5, 6, 0, {0x05AD, 5, 1}},   // Minor (Aeolian)
      {0, 10, 0, {0x0295, 0, 1}},  // Major pentatonic
      {0, 12, 0, {0x04E9, 0, 1}},  // Blues
      {0, 14, 0, {0x0B6D, 0, 1}},  // Diminished
      {0, 16, 0, {0x09CD, 0, 1}},  // Hungarian minor
      {14, 1, 0, {0x0AB5, 2, 1}},  // the key wraps round the octave
      {0x10C, 1, 0, {0x0AB5, 0, 1}},  // only the key's low byte counts
      {0xFF, 1, 0, {0x0AB5, 3, 1}},
      {7, 17, 0x1F091, {0x0091, 7, 1}},  // Custom keeps bits 0..11 only
      {7, 17, 0, kAllowAllQuantiser},
      {7, 17, 0xF000, kAllowAllQuantiser},
      {7, 40, 0x0005, {0x0005, 7, 1}},  // positions past Custom read as Custom
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scale_pitch_mask(c.key, c.scale, c.custom), c.want) << c.key << " " << c.scale << " " << c.custom;
  }
}

TEST(ScaleQuantiser, PacksIntoOneWordAndBack) {
  const ScaleQuantiser q{0x0AB5, 2, 1};
  EXPECT_EQ(q.packed(), 0x01020AB5u);
  EXPECT_EQ(ScaleQuantiser::from_packed(0x01020AB5u), q);
  EXPECT_EQ(kAllowAllQuantiser.packed(), 0x00000FFFu);
  // A word whose mask allows nothing still ends its search.
  EXPECT_TRUE(std::isfinite(ScaleQuantiser::from_packed(0x01000000u).snap(60.3f)));
}

TEST(ScaleQuantiser, SnapOffsetMovesOnlyPitchesThatMove) {
  const ScaleQuantiser c_major = scale_pitch_mask(0, 1, 0);
  struct Case {
    float base, offset, want;
  };
  const Case cases[] = {
      {61.0f, 0.0f, 0.0f},  // out of key, but not moved
      {61.0f, -0.0f, 0.0f},
      {61.0f, 2.0f, 1.0f},  // 63 snaps down to 62
      {60.0f, 0.3f, 0.0f},
      {60.0f, 4.7f, 5.0f},
      {60.0f, -1.0f, -1.0f},
      {60.0f, kQuantNaN, 0.0f},  // a broken offset moves nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c_major.snap_offset(c.base, c.offset), c.want) << c.base << " + " << c.offset;
  }
}

}  // namespace
}  // namespace pellam
