#include "engine/src/models/modular/voice/modular_vibrato.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace engine {
namespace {

// Ten minutes at 48 kHz in blocks of 256, the running form begun afresh
// each block as the render begins it, against the exact sine and ratio:
// within 1e-7 of the sine's full swing and 0.001 cent of the ratio.
TEST(ModularVibrato, RunningFormStaysWithinTheBoundOfTheExactOverTenMinutes) {
  struct Case {
    double rate;
    double vibrato_rate;
    double depth;
    double detune;
  };
  const Case cases[] = {
      {48000.0, 5.5, 6.0, 0.0},     // a worn trimmer's few cents
      {48000.0, 0.3, 40.0, -12.0},  // slow, deep, with a fixed offset
      {44100.0, 9.0, 0.5, 3.0},
      {48000.0, 7.0, 150.0, 0.0},   // past the series' range: the library's power of two
  };
  constexpr std::uint64_t kSamples = 48000ULL * 600ULL;
  constexpr std::uint64_t kBlock = 256;
  for (const Case& c : cases) {
    double worst_cents = 0.0;
    double worst_sine = 0.0;
    for (std::uint64_t begin = 0; begin < kSamples; begin += kBlock) {
      // Every 64th block in full, the rest at its end, where the rotation
      // has run longest.
      const bool full = (begin / kBlock) % 64 == 0;
      ModularVibrato v = modular_vibrato(c.rate, c.vibrato_rate, c.depth, c.detune);
      for (std::uint64_t n = begin; n < begin + kBlock; ++n) {
        const double fast = modular_vibrato_next(v, n);
        if (!full && n + 1 != begin + kBlock) continue;
        const double exact = modular_vibrato_exact(v, n);
        worst_cents = std::max(worst_cents, std::fabs(1200.0 * std::log2(fast / exact)));
        const double sine = std::sin(static_cast<double>(n) * 2.0 * std::numbers::pi * c.vibrato_rate / c.rate);
        worst_sine = std::max(worst_sine, std::fabs(v.sine - sine));
      }
    }
    EXPECT_LT(worst_cents, 0.001) << c.depth;
    EXPECT_LT(worst_sine, 1e-7) << c.depth;
  }
}

// A repeated or skipped sample starts again from the exact sine rather
// than turning on from the wrong place.
TEST(ModularVibrato, ASampleOutOfStepStartsAgainFromTheExactSine) {
  ModularVibrato v = modular_vibrato(48000.0, 5.0, 20.0, 0.0);
  for (const std::uint64_t n : {0ULL, 0ULL, 1ULL, 1000ULL, 999ULL, 5000000ULL}) {
    EXPECT_NEAR(modular_vibrato_next(v, n), modular_vibrato_exact(v, n), 1e-12) << n;
  }
}

}  // namespace
}  // namespace engine
