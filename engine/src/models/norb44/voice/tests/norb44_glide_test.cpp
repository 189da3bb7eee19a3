/*
 * Checks how a glide travels from one pitch to another: its length in samples, the pitch at chosen
 * positions, and the inputs that make it rest on its target at once. The first test turns each
 * table row into a `Glide` through `glide_set_going`, then walks it forwards through the row's
 * points and on past its end. The second test looks at what `start` stores for a glissando: the
 * range of whole pitches between the two ends and how many of them the mask lets through.
 */
#include "engine/src/models/norb44/voice/norb44_glide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace engine {
namespace {

constexpr float kGlideTestRate = 48000.0f;
constexpr std::uint16_t kGlideAllClasses = 0x0FFF;
// Bit n stands for pitch class n with C at 0, so 0x0AB5 sets bits 0, 2, 4, 5, 7, 9 and 11: C D E F
// G A B.
constexpr std::uint16_t kGlideCMajor = 0x0AB5;
constexpr std::uint32_t kGlideMaxSamples = std::numeric_limits<std::uint32_t>::max();
const float kGlideNaN = std::numeric_limits<float>::quiet_NaN();

// How the glide under test is set going.
enum class GlideOp {
  kStart,
  kBegin,
  // Retargets a glide caught half way from 60 to 72 (Exponential, 0.1 s), so
  // the new glide leaves from 66.
  kRetargetMidway,
};

// One row of the first test's table. The rows are filled by position, so one that sets `rate` has
// to spell out the three flags before it. For a row that rests, `starts_at` is the target and not
// `from`.
struct GlideCase {
  std::string name;
  GlideOp op;
  float from;  // kStart and kBegin
  float to;
  float time;
  Norb44GlideCurve curve;
  std::uint16_t mask;
  std::uint32_t length;  // expected; 0 rests at `to` at once
  float starts_at;  // the pitch right after the set-up
  // Positions count from the start of the glide and must ascend, as the test advances by the
  // unsigned difference between them.
  std::vector<std::pair<std::uint32_t, float>> points;  // (position, pitch)
  bool has_from = true;
  bool legato = false;
  bool only_legato = false;
  float rate = kGlideTestRate;
};

Glide glide_set_going(const GlideCase& c) {
  const GlideSettings settings{c.time, c.curve, c.only_legato};
  Glide g = Glide::resting(c.from);
  switch (c.op) {
    case GlideOp::kStart:
      g.start(c.from, c.to, c.time, c.curve, c.rate, c.mask, 1.0f);
      break;
    case GlideOp::kBegin:
      g.begin(c.has_from, c.from, c.to, c.legato, settings, c.rate, c.mask, 1.0f);
      break;
    case GlideOp::kRetargetMidway:
      // This first glide uses the fixed test rate and not the row's, so it lasts 4800 samples and
      // stands at 66 after 2400 whatever rate the row gives the retarget.
      g = Glide::resting(60.0f);
      g.start(60.0f, 72.0f, 0.1f, Norb44GlideCurve::kExponential, kGlideTestRate, kGlideAllClasses, 1.0f);
      g.advance(2400);
      g.retarget(c.to, c.legato, settings, c.rate, c.mask, 1.0f);
      break;
  }
  return g;
}

TEST(Norb44Glide, CurvesLengthsAndRests) {
  using C = Norb44GlideCurve;
  // An octave doubles the frequency, so half way in frequency is 1.5 times the start, which is 12
  // * log2(1.5) = 7.02 semitones above 60.
  const float linear_mid = 12.0f * std::log2(1.5f) + 60.0f;  // ~67.02: the frequency half way
  const std::vector<GlideCase> cases = {
      {"exponential moves in semitones", GlideOp::kStart, 60, 72, 0.1f, C::kExponential, kGlideAllClasses, 4800, 60,
       {{1200, 63.0f}, {2400, 66.0f}, {4799, 72.0f - 12.0f / 4800.0f}, {4800, 72.0f}}},
      {"linear moves in frequency", GlideOp::kStart, 60, 72, 0.1f, C::kLinear, kGlideAllClasses, 4800, 60,
       {{2400, linear_mid}, {4800, 72.0f}}},
      {"glissando steps through the mask's pitches by thirds", GlideOp::kStart, 60, 64, 0.1f, C::kGlissando, kGlideCMajor,
       4800, 60, {{1599, 60.0f}, {1600, 62.0f}, {3199, 62.0f}, {3200, 64.0f}, {4800, 64.0f}}},
      // 60 and 62 lie strictly between 59 and 64; 61 and 63 are off the mask.
      {"glissando walks down from the top", GlideOp::kStart, 64, 59, 0.1f, C::kGlissando, kGlideCMajor, 4800, 64,
       {{1199, 64.0f}, {1200, 62.0f}, {2400, 60.0f}, {3600, 59.0f}}},
      {"an empty mask lets the glissando play every pitch", GlideOp::kStart, 60, 63, 0.1f, C::kGlissando, 0x0000, 4800,
       60, {{1200, 61.0f}, {2400, 62.0f}, {3600, 63.0f}}},
      {"a pitch past 256 rests at the target at once", GlideOp::kStart, 300, 60, 0.1f, C::kExponential, kGlideAllClasses, 0,
       60, {{16, 60.0f}}},
      {"a NaN start rests at the target", GlideOp::kStart, kGlideNaN, 60, 0.1f, C::kExponential, kGlideAllClasses, 0, 60, {}},
      {"the same pitch rests", GlideOp::kStart, 60, 60, 0.1f, C::kExponential, kGlideAllClasses, 0, 60, {}},
      {"a NaN time rests", GlideOp::kStart, 60, 72, kGlideNaN, C::kExponential, kGlideAllClasses, 0, 72, {}},
      {"20 s is cut to 10 s", GlideOp::kStart, 60, 72, 20.0f, C::kExponential, kGlideAllClasses, 480000, 60,
       {{240000, 66.0f}}},
      {"a length past 32 bits saturates", GlideOp::kStart, 60, 72, 10.0f, C::kExponential, kGlideAllClasses, kGlideMaxSamples,
       60, {}, true, false, false, 1e9f},
      {"begin glides from the part's last note", GlideOp::kBegin, 60, 72, 0.1f, C::kExponential, kGlideAllClasses, 4800, 60,
       {{2400, 66.0f}}},
      {"begin without a last note rests", GlideOp::kBegin, 60, 72, 0.1f, C::kExponential, kGlideAllClasses, 0, 72, {},
       false},
      {"begin with glide off rests", GlideOp::kBegin, 60, 72, 0.0f, C::kExponential, kGlideAllClasses, 0, 72, {}},
      {"only legato: a detached note rests", GlideOp::kBegin, 60, 72, 0.1f, C::kExponential, kGlideAllClasses, 0, 72, {},
       true, false, true},
      {"only legato: a legato note glides", GlideOp::kBegin, 60, 72, 0.1f, C::kExponential, kGlideAllClasses, 4800, 60,
       {{2400, 66.0f}}, true, true, true},
      {"retarget leaves from where the glide is", GlideOp::kRetargetMidway, 0, 60, 0.1f, C::kExponential, kGlideAllClasses,
       4800, 66, {{2400, 63.0f}, {4800, 60.0f}}},
      {"retarget, only legato, detached: rests", GlideOp::kRetargetMidway, 0, 60, 0.1f, C::kExponential, kGlideAllClasses, 0,
       60, {}, true, false, true},
  };
  for (const GlideCase& c : cases) {
    SCOPED_TRACE(c.name);
    Glide g = glide_set_going(c);
    EXPECT_EQ(g.length, c.length);
    EXPECT_EQ(g.position, 0u);
    EXPECT_EQ(g.current, c.starts_at);
    for (const auto& [position, pitch] : c.points) {
      EXPECT_NEAR(g.value_at(position), pitch, 1e-4f) << "at " << position;
      // `value_at` takes a position from the start of the glide, `advance` a distance from where
      // it stands; both must give the same pitch. The position stops at the length, so a resting
      // glide stays at 0 even when pushed by 16.
      EXPECT_NEAR(g.advance(position - g.position), pitch, 1e-4f) << "at " << position;
      EXPECT_EQ(g.position, std::min(position, c.length));
    }
    // However far it is pushed, a glide stops on its target.
    EXPECT_EQ(g.advance(kGlideMaxSamples), c.to);
    // After a row that ends at 4800, adding the largest 32-bit count would wrap round to 4799, so
    // this also holds that the push lands on the length without wrapping.
    EXPECT_EQ(g.position, c.length);
    EXPECT_EQ(g.advance(16), c.to);
  }
}

TEST(Norb44Glide, GlissandoCountsOnlyThePitchesTheMaskAllows) {
  struct Case {
    float from;
    float to;
    std::uint16_t mask;
    // Lowest and highest whole pitch strictly between the ends, whichever way the glide runs: 64
    // to 59 gives 60 and 63. With none between, `low` ends up above `high`.
    std::int32_t low;
    std::int32_t high;
    // Pitches from `low` to `high` whose class is in the mask, the two ends of the glide not
    // counted.
    std::uint32_t steps;
  };
  const Case cases[] = {
      {60.0f, 64.0f, kGlideCMajor, 61, 63, 1},
      {64.0f, 59.0f, kGlideCMajor, 60, 63, 2},
      {59.5f, 72.25f, kGlideCMajor, 60, 72, 8},  // C D E F G A B C
      {-13.0f, -1.0f, kGlideCMajor, -12, -2, 6},  // negative pitches keep their pitch class
      {60.0f, 61.0f, kGlideAllClasses, 61, 60, 0},  // no whole pitch between
      {60.0f, 72.0f, 0xF000, 61, 71, 11},  // bits above the 12 classes count as none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    Glide g = Glide::resting(c.from);
    g.start(c.from, c.to, 0.1f, Norb44GlideCurve::kGlissando, kGlideTestRate, c.mask, 1.0f);
    EXPECT_EQ(g.low, c.low);
    EXPECT_EQ(g.high, c.high);
    EXPECT_EQ(g.steps, c.steps);
    // The mask is kept as it was given: 0xF000 stays 0xF000 although it plays like an empty one.
    EXPECT_EQ(g.scale_mask, c.mask);
  }
}

}  // namespace
}  // namespace engine
