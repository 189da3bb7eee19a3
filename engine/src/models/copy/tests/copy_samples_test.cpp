#include "engine/src/models/copy/copy_samples.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

const CopySample& copy_sample_of(std::string_view name) {
  const auto rows = copy_voice_rows();
  for (std::size_t v = 0; v < rows.size(); ++v) {
    if (rows[v].name == name) return copy_builtin_samples()[v];
  }
  ADD_FAILURE() << "no row " << name;
  return copy_builtin_samples()[0];
}

std::size_t copy_frame_at(double seconds) { return static_cast<std::size_t>(seconds * kCopySampleRate); }

// Sign changes between `from` and `to` seconds, zeros passed over.
int copy_sign_changes(const CopySample& x, double from, double to) {
  int changes = 0;
  int last = 0;
  for (std::size_t i = copy_frame_at(from); i < copy_frame_at(to); ++i) {
    const int sign = x[i] > 0 ? 1 : (x[i] < 0 ? -1 : 0);
    if (sign != 0 && last != 0 && sign != last) ++changes;
    if (sign != 0) last = sign;
  }
  return changes;
}

double copy_rms(const CopySample& x, double from, double to) {
  double sum = 0.0;
  const std::size_t a = copy_frame_at(from);
  const std::size_t b = copy_frame_at(to);
  for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(b - a));
}

double copy_peak(const CopySample& x, double from, double to) {
  int peak = 0;
  for (std::size_t i = copy_frame_at(from); i < copy_frame_at(to); ++i) peak = std::max(peak, std::abs(int{x[i]}));
  return peak;
}

// The magnitude at `hz` of the whole sample.
double copy_magnitude(const CopySample& x, double hz) {
  double re = 0.0;
  double im = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / kCopySampleRate;
    re += x[n] * std::cos(phase);
    im += x[n] * std::sin(phase);
  }
  return std::hypot(re, im);
}

TEST(CopyRecipes, RowsHoldTheirNamesFrequenciesKeysAndKinds) {
  struct Row {
    std::size_t voice;
    std::string_view id, name;
    double length, freq1, freq2;
    int note, kind;
  };
  const Row rows[] = {
      {0, "v01", "BASS", 0.5, 55, 0, 36, 0},           {1, "v02", "SNARE", 0.4, 190, 0, 38, 1},
      {2, "v03", "TOM LO", 0.6, 90, 110, 41, 5},       {3, "v04", "TOM HI", 0.45, 180, 220, 48, 5},
      {4, "v05", "RIM", 0.15, 480, 0, 37, 7},          {5, "v06", "CLAP", 0.4, 1200, 0, 39, 4},
      {6, "v07", "COWBELL", 0.5, 587, 0, 56, 8},       {7, "v08", "HAT", 0.15, 8000, 0, 42, 2},
      {8, "v09", "OPEN HAT", 0.6, 8000, 0, 46, 3},     {9, "v10", "CONGA LO", 0.35, 190, 235, 64, 6},
      {10, "v11", "CONGA HI", 0.3, 260, 320, 63, 6},   {11, "v12", "MARACAS", 0.3, 7000, 0, 70, 9},
  };
  for (const Row& r : rows) {
    const CopyVoiceRow& row = copy_voice_rows()[r.voice];
    EXPECT_EQ(row.id, r.id);
    EXPECT_EQ(row.name, r.name);
    EXPECT_EQ(row.length, r.length) << r.name;
    EXPECT_EQ(row.freq1, r.freq1) << r.name;
    EXPECT_EQ(row.freq2, r.freq2) << r.name;
    EXPECT_EQ(row.note, r.note) << r.name;
    EXPECT_EQ(row.kind, r.kind) << r.name;
  }
}

TEST(CopyRecipes, EverySampleHasItsLengthAtFortyKilohertzAndReachesFullScale) {
  const std::size_t frames[kCopyVoiceCount] = {20000, 16000, 24000, 18000, 6000,  16000,
                                               20000, 6000,  24000, 14000, 12000, 12000};
  const CopyBuiltinSamples& samples = copy_builtin_samples();
  for (std::size_t v = 0; v < kCopyVoiceCount; ++v) {
    const CopySample& x = samples[v];
    EXPECT_EQ(x.size(), frames[v]) << v;
    const auto [lo, hi] = std::ranges::minmax(x);
    EXPECT_EQ(std::max(-int{lo}, int{hi}), 2047) << v;
    EXPECT_GE(lo, -2047) << v;
  }
}

TEST(CopyRecipes, SamplesAreTheSameOnEveryBuildAndNoisesFollowTheirKeys) {
  for (std::size_t v = 0; v < kCopyVoiceCount; ++v) {
    EXPECT_EQ(copy_build_samples(copy_voice_rows()[v]), copy_builtin_samples()[v]) << v;
  }
  // The hats share a recipe but not a key: their noises differ.
  const CopySample& hat = copy_sample_of("HAT");
  const CopySample& open = copy_sample_of("OPEN HAT");
  EXPECT_FALSE(std::equal(hat.begin(), hat.begin() + 100, open.begin()));
  // A kind outside the table is built as the open hat.
  CopyVoiceRow odd = copy_voice_rows()[8];
  odd.kind = 42;
  EXPECT_EQ(copy_build_samples(odd), open);
}

// The HAT, worked out from its recipe alone: noise from a state seeded by
// its key (42), high-passed at 6 kHz, times 1.4 e^(-s/0.03), normalised to
// 2047. Every frame must match, so a wrong seed, step or filter shows.
TEST(CopyRecipes, TheHatIsItsRecipeFrameForFrame) {
  constexpr std::uint32_t kKey = 42;
  std::uint32_t state = (kKey * 7919u) ^ 0x9E3779B9u;
  const double k = 1.0 - std::exp(-2.0 * std::numbers::pi * 6000.0 / 40000.0);
  double low = 0.0;
  std::vector<double> values(6000);
  for (std::size_t i = 0; i < values.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const double x = static_cast<double>(state >> 8) * 0x1p-23 - 1.0;
    low = low * (1.0 - k) + x * k;
    values[i] = 1.4 * (x - low) * std::exp(-(static_cast<double>(i) / 40000.0) / 0.03);
  }
  double peak = 1e-9;
  for (const double v : values) peak = std::max(peak, std::abs(v));
  const CopySample& hat = copy_sample_of("HAT");
  ASSERT_EQ(hat.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(hat[i], static_cast<std::int16_t>(std::lround(values[i] / peak * 2047.0))) << i;
  }
}

TEST(CopyRecipes, PitchedRowsSettleOnTheirFrequencies) {
  struct Case {
    std::string_view name;
    double from, to, hz;
  };
  // Late enough that the pitch sweeps and the clicks have passed.
  const Case cases[] = {
      {"BASS", 0.1, 0.4, 55.0},     {"TOM LO", 0.2, 0.5, 90.0},   {"TOM HI", 0.15, 0.4, 180.0},
      {"CONGA LO", 0.1, 0.3, 190.0}, {"CONGA HI", 0.1, 0.25, 260.0},
  };
  for (const Case& c : cases) {
    const double cycles = copy_sign_changes(copy_sample_of(c.name), c.from, c.to) / 2.0;
    EXPECT_NEAR(cycles / (c.to - c.from), c.hz, c.hz * 0.02) << c.name;
  }
  // The bass starts two and a half times higher and falls with 12 ms: its
  // first half cycle ends after 4.0 ms (9.1 ms at 55 Hz throughout).
  const CopySample& bass = copy_sample_of("BASS");
  std::size_t first = 41;  // past the click
  while (first < bass.size() && bass[first] > 0) ++first;
  EXPECT_NEAR(static_cast<double>(first), 0.004 * kCopySampleRate, 8.0);
}

TEST(CopyRecipes, LevelsFallByTheirTimeConstants) {
  // Peaks of a tenth of a second apart, against e^(-0.1 / tau).
  struct Case {
    std::string_view name;
    double at, tau;
  };
  const Case cases[] = {{"BASS", 0.1, 0.16}, {"TOM LO", 0.2, 0.18}, {"CONGA LO", 0.1, 0.09}};
  for (const Case& c : cases) {
    const CopySample& x = copy_sample_of(c.name);
    const double ratio = copy_peak(x, c.at + 0.1, c.at + 0.12) / copy_peak(x, c.at, c.at + 0.02);
    EXPECT_NEAR(ratio, std::exp(-0.1 / c.tau), 0.03) << c.name;
  }
  // The noises by their RMS over windows: the hat's 30 ms, the open hat's
  // 180 ms.
  EXPECT_NEAR(copy_rms(copy_sample_of("HAT"), 0.06, 0.07) / copy_rms(copy_sample_of("HAT"), 0.0, 0.01),
              std::exp(-0.06 / 0.03), 0.03);
  EXPECT_NEAR(copy_rms(copy_sample_of("OPEN HAT"), 0.3, 0.4) / copy_rms(copy_sample_of("OPEN HAT"), 0.1, 0.2),
              std::exp(-0.2 / 0.18), 0.04);
  // The maracas rise over 30 ms: the first 10 ms hold a sixth of the level
  // on average.
  const CopySample& maracas = copy_sample_of("MARACAS");
  EXPECT_NEAR(copy_rms(maracas, 0.0, 0.01) / copy_rms(maracas, 0.03, 0.04),
              std::sqrt(1.0 / 27.0) * std::exp(0.03 / 0.09), 0.04);
}

TEST(CopyRecipes, ClapBurstsAreSilentBetweenTheirEightMillisecondBursts) {
  const CopySample& clap = copy_sample_of("CLAP");
  for (const double gap : {0.008, 0.018, 0.028}) {
    const std::size_t a = copy_frame_at(gap);
    EXPECT_NE(clap[a - 1], 0) << gap;
    for (std::size_t i = a; i < a + 80; ++i) ASSERT_EQ(clap[i], 0) << gap << " frame " << i;
  }
  // The tail from 30 ms on, 0.7 of the bursts' 0.9 on top of the last one.
  EXPECT_GT(copy_rms(clap, 0.038, 0.045), 0.5 * copy_rms(clap, 0.0, 0.007));
}

TEST(CopyRecipes, CowbellIsTwoSquaresOverItsEnvelope) {
  // q(587) + q(845) is -2, 0 or 2: each frame is 0 or the envelope's full
  // scale, which is 0.7 at the first frame.
  const CopySample& bell = copy_sample_of("COWBELL");
  int zeros = 0;
  for (std::size_t i = 0; i < bell.size(); ++i) {
    const double s = static_cast<double>(i) / kCopySampleRate;
    const int level = static_cast<int>(std::lround(2047.0 * (0.65 * std::exp(-s / 0.18) + 0.35)));
    const int v = std::abs(int{bell[i]});
    ASSERT_TRUE(v == 0 || std::abs(v - level) <= 1) << i << " " << v << " " << level;
    zeros += v == 0 ? 1 : 0;
  }
  EXPECT_GT(zeros, 1000);
  EXPECT_EQ(bell[0], 2047);
}

TEST(CopyRecipes, RimAndSnareHoldTheirPartials) {
  const CopySample& rim = copy_sample_of("RIM");
  EXPECT_GT(copy_magnitude(rim, 480.0), 3.0 * copy_magnitude(rim, 700.0));
  EXPECT_GT(copy_magnitude(rim, 1670.0), 3.0 * copy_magnitude(rim, 1100.0));
  const CopySample& snare = copy_sample_of("SNARE");
  EXPECT_GT(copy_magnitude(snare, 190.0), 3.0 * copy_magnitude(snare, 250.0));
  EXPECT_GT(copy_magnitude(snare, 304.0), 3.0 * copy_magnitude(snare, 250.0));
}

}  // namespace
}  // namespace engine
