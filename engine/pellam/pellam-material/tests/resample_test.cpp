#include "engine/pellam/pellam-material/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "engine/pellam/pellam-material/mathx.h"

namespace pellam {
namespace {

std::vector<float> resample_stream(std::uint32_t from, std::uint32_t to, std::size_t channels, std::span<const float> input,
                           std::size_t block_frames) {
  Resampler resampler(from, to, channels);
  std::vector<float> out;
  const std::size_t block = std::max<std::size_t>(block_frames, 1) * channels;
  for (std::size_t at = 0; at < input.size(); at += block) {
    resampler.process(input.subspan(at, std::min(block, input.size() - at)), out);
  }
  resampler.flush(out);
  return out;
}

std::vector<float> resample_noise(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> out(count);
  for (float& v : out) v = value(random);
  return out;
}

std::vector<float> resample_tone(double hz, double rate, std::size_t count) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * hz * static_cast<double>(i) / rate));
  }
  return out;
}

bool same_f32_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}

TEST(ResampleDesign, FilterSizesFollowFromTheRates) {
  struct Case {
    std::uint32_t from;
    std::uint32_t to;
    std::vector<std::size_t> halfbands;
    std::uint32_t up;
    std::uint32_t down;
    std::size_t rows;
    std::size_t row_taps;
    std::size_t segments;
  };
  const Case cases[] = {
      {48000, 48000, {}, 0, 0, 0, 0, 0},
      {96000, 48000, {131}, 0, 0, 0, 0, 0},
      {88200, 44100, {131}, 0, 0, 0, 0, 0},
      {192000, 48000, {27, 131}, 0, 0, 0, 0, 0},
      {768000, 48000, {19, 19, 27, 131}, 0, 0, 0, 0, 0},
      {64000, 48000, {}, 3, 4, 3, 174, 0},
      {50000, 48000, {}, 24, 25, 24, 138, 0},
      // A whole multiple that is no power of two takes the polyphase path.
      {144000, 48000, {}, 1, 3, 1, 388, 0},
      // 320 rows of 180: 57,600 weights, a table still.
      {66150, 48000, {}, 320, 441, 320, 180, 0},
      // Past 65,536 weights, curves: 4 x segments + 1 exact rows, with
      // segments = ceil(10 x the cutoff factor 0.95 x to / from).
      {96100, 48000, {}, 480, 961, 21, 260, 5},
      {96001, 48000, {}, 48000, 96001, 21, 260, 5},
      {744001, 48000, {}, 48000, 744001, 5, 1992, 1},
      {48001, 48000, {}, 48000, 48001, 41, 132, 10},
      // Past 65,536 weights but with fewer phases than the curves' rows.
      {10000000, 48000, {}, 3, 625, 3, 26718, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    const ResampleDesign design = resample_design(c.from, c.to);
    EXPECT_EQ(design.halfband_lengths, c.halfbands);
    EXPECT_EQ(design.up, c.up);
    EXPECT_EQ(design.down, c.down);
    EXPECT_EQ(design.rows, c.rows);
    EXPECT_EQ(design.row_taps, c.row_taps);
    EXPECT_EQ(design.segments, c.segments);
  }
}

TEST(Resampler, AWholeStreamGivesCeilOfFramesTimesTheRatio) {
  struct Case {
    std::uint32_t from;
    std::uint32_t to;
    std::size_t frames;
    std::size_t want;
  };
  const Case cases[] = {
      {96000, 48000, 0, 0},      {96000, 48000, 1, 1},      {96000, 48000, 3, 2},
      {96000, 48000, 10001, 5001}, {192000, 48000, 5, 2},   {768000, 48000, 17, 2},
      {768000, 48000, 9000, 563}, {64000, 48000, 4, 3},     {64000, 48000, 5, 4},
      {64000, 48000, 0, 0},      {50000, 48000, 1001, 961}, {96001, 48000, 1, 1},
      {96001, 48000, 9601, 4801}, {44100, 48000, 441, 480},
  };
  for (const Case& c : cases) {
    for (const std::size_t channels : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ", " << c.frames << " frames x " << channels);
      const std::vector<float> input = resample_noise(c.frames * channels, 5);
      EXPECT_EQ(resample_stream(c.from, c.to, channels, input, 4096).size(), c.want * channels);
    }
  }
}

TEST(Resampler, EqualRatesPassBlocksThroughUnchanged) {
  Resampler resampler(44100, 44100, 2);
  const std::vector<float> block = resample_noise(64, 1);
  std::vector<float> out;
  resampler.process(block, out);
  EXPECT_TRUE(same_f32_bits(out, block));
  resampler.flush(out);
  EXPECT_EQ(out.size(), block.size());
  // Only whole frames: a stray sample would swap the channels of every
  // frame after it.
  out.clear();
  resampler.process(std::span(block).first(7), out);
  EXPECT_TRUE(same_f32_bits(out, std::vector<float>(block.begin(), block.begin() + 6)));
}

constexpr std::uint32_t kResampleSourceRates[] = {96000, 192000, 768000, 64000, 50000, 96001, 744001};

TEST(Resampler, BlocksOfAnySizeGiveTheBitsOfOneBlock) {
  // Long enough for the histories to be trimmed several times.
  for (const std::uint32_t from : kResampleSourceRates) {
    for (const std::size_t channels : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << from << " Hz x " << channels);
      const std::vector<float> input = resample_noise(from >= 744001 ? 40000 * channels : 12000 * channels, from);
      const std::vector<float> whole = resample_stream(from, 48000, channels, input, input.size());
      EXPECT_TRUE(same_f32_bits(resample_stream(from, 48000, channels, input, 1), whole));
      EXPECT_TRUE(same_f32_bits(resample_stream(from, 48000, channels, input, 4097), whole));

      Resampler resampler(from, 48000, channels);
      std::mt19937 random(from);
      std::uniform_int_distribution<std::size_t> size(0, 700);
      std::vector<float> out;
      for (std::size_t at = 0; at < input.size();) {
        const std::size_t take = std::min(size(random) * channels, input.size() - at);
        resampler.process(std::span(input).subspan(at, take), out);
        at += take;
      }
      resampler.flush(out);
      EXPECT_TRUE(same_f32_bits(out, whole));
    }
  }
}

TEST(Resampler, ChannelsAreConvertedApartAndInterleaved) {
  for (const std::uint32_t from : kResampleSourceRates) {
    SCOPED_TRACE(from);
    const std::vector<float> left = resample_noise(3001, 11);
    const std::vector<float> right = resample_tone(1000.0, from, 3001);
    std::vector<float> both;
    for (std::size_t i = 0; i < left.size(); ++i) {
      both.push_back(left[i]);
      both.push_back(right[i]);
    }
    const std::vector<float> stereo = resample_stream(from, 48000, 2, both, 1000);
    const std::vector<float> mono_left = resample_stream(from, 48000, 1, left, 1000);
    const std::vector<float> mono_right = resample_stream(from, 48000, 1, right, 1000);
    ASSERT_EQ(stereo.size(), 2 * mono_left.size());
    std::vector<float> got_left;
    std::vector<float> got_right;
    for (std::size_t f = 0; f < mono_left.size(); ++f) {
      got_left.push_back(stereo[2 * f]);
      got_right.push_back(stereo[2 * f + 1]);
    }
    EXPECT_TRUE(same_f32_bits(got_left, mono_left));
    EXPECT_TRUE(same_f32_bits(got_right, mono_right));
  }
}

TEST(Resampler, AStrayTrailingSampleIsIgnored) {
  const std::vector<float> seven = resample_noise(7, 3);
  Resampler odd(96000, 48000, 2);
  Resampler even(96000, 48000, 2);
  std::vector<float> from_seven;
  std::vector<float> from_six;
  odd.process(seven, from_seven);
  even.process(std::span(seven).first(6), from_six);
  odd.flush(from_seven);
  even.flush(from_six);
  EXPECT_EQ(from_seven.size(), 4u);  // 3 frames give 2
  EXPECT_TRUE(same_f32_bits(from_seven, from_six));
}

// Output y lies at input time y x from / to: no delay, at every stage.
double resample_tone_error(std::uint32_t from, double hz, std::size_t frames) {
  const std::vector<float> out = resample_stream(from, 48000, 1, resample_tone(hz, from, frames), 1000);
  double worst = 0.0;
  // Away from both ends, where the filters see the resample_tone's edges.
  for (std::size_t n = 400; n + 400 < out.size(); ++n) {
    const double want = 0.5 * std::sin(2.0 * 3.141592653589793 * hz * static_cast<double>(n) / 48000.0);
    worst = std::max(worst, std::fabs(out[n] - want));
  }
  return worst;
}

double resample_loudest(std::uint32_t from, const std::vector<float>& input) {
  const std::vector<float> out = resample_stream(from, 48000, 1, input, 1000);
  double loudest = 0.0;
  for (std::size_t n = 400; n + 400 < out.size(); ++n) loudest = std::max(loudest, static_cast<double>(std::fabs(out[n])));
  return loudest;
}

TEST(Resampler, PassesThePassBandInTimeAndStopsTheStopBand) {
  struct Case {
    std::uint32_t from;
    double stop_hz;  // in the stop band, below the source's Nyquist frequency
  };
  for (const Case c : {Case{96000, 36000.0}, Case{192000, 60000.0}, Case{768000, 100000.0}, Case{64000, 28000.0},
                       Case{50000, 24500.0}, Case{96001, 36000.0},
                       Case{744001, 100000.0}}) {
    SCOPED_TRACE(c.from);
    // 0.5 full scale: within 80 dB, the ripple of four stages and f32 taps.
    EXPECT_LT(resample_tone_error(c.from, 1000.0, 20000), 5e-5);
    EXPECT_LT(resample_tone_error(c.from, 15000.0, 20000), 5e-5);
    // About 100 dB down.
    EXPECT_LT(resample_loudest(c.from, resample_tone(c.stop_hz, c.from, 20000)), 1e-5);
  }
}

TEST(Resampler, DirectCurrentKeepsGainOne) {
  for (const std::uint32_t from : kResampleSourceRates) {
    SCOPED_TRACE(from);
    const std::vector<float> out = resample_stream(from, 48000, 1, std::vector<float>(20000, 1.0f), 777);
    for (std::size_t n = 400; n + 400 < out.size(); ++n) ASSERT_NEAR(out[n], 1.0f, 2e-6) << n;
  }
}

// Finite samples near the f32 limit carry f32 sums past it, through a pair
// of half-band inputs or a row's overshoot: the outputs stay finite, a level
// the filter passes is kept (not zeroed), and one it stops stays stopped.
TEST(Resampler, SamplesNearTheF32LimitGiveFiniteOutput) {
  struct Case {
    std::uint32_t from;
    std::uint32_t to;
  };
  for (const Case c : {Case{96000, 48000}, Case{88200, 44100}, Case{192000, 48000}, Case{64000, 48000},
                       Case{96001, 48000}}) {
    for (const float level : {1.8e38f, 2e38f, 3e38f, std::numeric_limits<float>::max()}) {
      SCOPED_TRACE(testing::Message() << c.from << " Hz at " << level);
      // Direct current at the level, then the level at alternating signs.
      std::vector<float> input(8000, level);
      for (std::size_t i = 4000; i < input.size(); i += 2) input[i] = -level;
      const std::vector<float> out = resample_stream(c.from, c.to, 1, input, 1000);
      for (std::size_t n = 0; n < out.size(); ++n) ASSERT_TRUE(std::isfinite(out[n])) << n;
      EXPECT_NEAR(out[out.size() / 4] / level, 1.0f, 1e-5f);
      EXPECT_LT(std::abs(out[3 * out.size() / 4]), level * 1e-4f);
    }
  }
}

// A table is shared by the conversions between the same rates, across
// threads, and a table of one row per phase makes its rows as outputs first
// need them: the bits never depend on which conversion made a row, in which
// order, or whether the table was dropped from the shared ones and made
// again.
TEST(Resampler, SharedTablesGiveTheBitsOfAFreshOne) {
  for (const std::uint32_t from : {96001u, 50000u}) {
    SCOPED_TRACE(from);
    const std::vector<float> input = resample_noise(6007, from);
    const std::vector<float> want = resample_stream(from, 48000, 1, input, 6007);
    // More rate pairs of both kinds than are kept, so the table is made
    // anew: odd rates (many phases) and multiples of 240 Hz (at most 200).
    for (std::uint32_t other = 0; other < 70; ++other) {
      resample_stream(60001 + 2 * other, 48000, 1, std::vector<float>(16, 0.5f), 16);
      resample_stream(60240 + 240 * other, 48000, 1, std::vector<float>(16, 0.5f), 16);
    }
    // A few rows first, from a short stream; then the rest by four threads.
    resample_stream(from, 48000, 1, std::vector<float>(input.begin(), input.begin() + 40), 40);
    std::vector<std::vector<float>> got(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
      threads.emplace_back([&, t] { got[t] = resample_stream(from, 48000, 1, input, 97 + 1000 * t); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<float>& out : got) EXPECT_TRUE(same_f32_bits(out, want));
  }
}

// The half-band filter as written: centre tap times the centre sample, then
// the pairs from the inside out, in f32, over the stream padded with J zeros
// on both sides. Taps are read back from impulse responses.
TEST(Resampler, HalfbandOutputIsTheFilterSumInItsOrder) {
  constexpr std::size_t kHalf = 65;  // N = 131
  constexpr std::size_t kPairs = (kHalf + 1) / 2;
  std::vector<float> impulse(2 * kHalf + 2, 0.0f);
  impulse[0] = 1.0f;
  const float centre_tap = resample_stream(96000, 48000, 1, impulse, impulse.size())[0];
  impulse[0] = 0.0f;
  impulse[1] = 1.0f;
  const std::vector<float> odd = resample_stream(96000, 48000, 1, impulse, impulse.size());
  std::vector<float> taps(odd.begin() + 1, odd.begin() + 1 + kPairs);
  EXPECT_EQ(odd[1 + kPairs], 0.0f);  // J odd: the outermost tap is the last
  EXPECT_NE(taps.back(), 0.0f);

  const std::vector<float> input = resample_noise(9001, 9);
  std::vector<float> padded(kHalf, 0.0f);
  padded.insert(padded.end(), input.begin(), input.end());
  padded.insert(padded.end(), kHalf, 0.0f);
  std::vector<float> want;
  for (std::size_t c = kHalf; c < kHalf + input.size(); c += 2) {
    float y = centre_tap * padded[c];
    for (std::size_t m = 0; m < kPairs; ++m) y += taps[m] * (padded[c - (2 * m + 1)] + padded[c + 2 * m + 1]);
    want.push_back(y);
  }
  EXPECT_TRUE(same_f32_bits(resample_stream(96000, 48000, 1, input, 333), want));
}

// The polyphase sum as written for L = 3, M = 4: row n M mod L over inputs
// floor(n M / L) - e + 1 .. + e, in f32 from the first tap; the rows read
// back from impulse responses.
TEST(Resampler, PolyphaseOutputIsTheRowSumInItsOrder) {
  constexpr std::int64_t kUp = 3;
  constexpr std::int64_t kDown = 4;
  constexpr std::int64_t kE = 87;
  std::vector<std::vector<float>> rows(kUp, std::vector<float>(2 * kE));
  // Output n = 3L uses inputs 4L - e + 1 .. 4L + e: a long zero run with
  // one impulse shows each tap of the rows of outputs 3L, 3L + 1, 3L + 2.
  constexpr std::int64_t kL = 60;
  for (std::int64_t t = 4 * kL - kE - 2; t <= 4 * kL + kE + 4; ++t) {
    std::vector<float> impulse(600, 0.0f);
    impulse[static_cast<std::size_t>(t)] = 1.0f;
    const std::vector<float> out = resample_stream(64000, 48000, 1, impulse, impulse.size());
    for (std::int64_t p = 0; p < kUp; ++p) {
      const std::int64_t n = kUp * kL + p;
      const std::int64_t first = n * kDown / kUp - kE + 1;
      const std::int64_t k = t - first;
      if (k >= 0 && k < 2 * kE) rows[p][static_cast<std::size_t>(k)] = out[static_cast<std::size_t>(n)];
    }
  }
  for (const auto& row : rows) {
    double sum = 0.0;
    for (const float tap : row) sum += tap;
    EXPECT_NEAR(sum, 1.0, 1e-6);  // every row sums to 1
  }

  const std::vector<float> input = resample_noise(10007, 13);
  const auto x = [&](std::int64_t i) {
    return i < 0 || i >= static_cast<std::int64_t>(input.size()) ? 0.0f : input[static_cast<std::size_t>(i)];
  };
  std::vector<float> want;
  const std::int64_t outputs = (static_cast<std::int64_t>(input.size()) * kUp + kDown - 1) / kDown;
  for (std::int64_t n = 0; n < outputs; ++n) {
    const std::int64_t i = n * kDown / kUp;
    const auto& row = rows[static_cast<std::size_t>(n * kDown % kUp)];
    float y = -0.0f;
    for (std::int64_t k = 0; k < 2 * kE; ++k) y += row[static_cast<std::size_t>(k)] * x(i - kE + 1 + k);
    want.push_back(y);
  }
  EXPECT_TRUE(same_f32_bits(resample_stream(64000, 48000, 1, input, 1234), want));
}

// Output n of a whole stream by the design itself, in f64: the Kaiser-
// windowed sinc with its cutoff at 95 % of the target's Nyquist frequency,
// over the 2e inputs around input time n x from / to, its weights divided
// by their sum.
double resample_exact_output(std::span<const float> input, std::uint32_t from, std::uint32_t to, std::uint64_t n) {
  const ResampleDesign design = resample_design(from, to);
  const auto e = static_cast<std::int64_t>(design.row_taps / 2);
  const double cutoff = 0.95 * to / from;
  const std::uint64_t up = design.up;
  const std::uint64_t down = design.down;
  const auto i = static_cast<std::int64_t>(n * down / up);
  const double shift = static_cast<double>(n * down % up) / static_cast<double>(up);
  const double i0_beta = mathx::bessel_i0(10.06126);
  double weights = 0.0;
  double sum = 0.0;
  for (std::int64_t k = 0; k < 2 * e; ++k) {
    const double x = static_cast<double>(e - 1 - k) + shift;
    const double w = cutoff * mathx::sinc(cutoff * x) * mathx::kaiser(x / static_cast<double>(e), 10.06126, i0_beta);
    const std::int64_t at = i - e + 1 + k;
    weights += w;
    if (at >= 0 && at < static_cast<std::int64_t>(input.size())) sum += w * input[static_cast<std::size_t>(at)];
  }
  return sum / weights;
}

// Odd rates have a phase per output of a second; their outputs stay within
// -110 dBFS of the design evaluated exactly, for full-scale tones and noise,
// across every part of the phase.
TEST(Resampler, OddRatesKeepCloseToTheExactFilter) {
  struct Case {
    std::uint32_t from;
    std::uint32_t to;
  };
  const double bound = std::pow(10.0, -110.0 / 20.0);
  for (const Case c : {Case{744001, 48000}, Case{97003, 48000}, Case{48001, 48000}, Case{767999, 48000},
                       Case{96001, 48000}, Case{100003, 44100}}) {
    // Three seconds: tones at 0.95 of full scale in all, then noise at full scale.
    const std::size_t frames = 3 * static_cast<std::size_t>(c.from);
    std::vector<float> input = resample_noise(frames, c.from);
    for (std::size_t i = 0; i < frames / 2; ++i) {
      const double t = static_cast<double>(i) / c.from;
      input[i] = static_cast<float>(0.4 * std::sin(2.0 * 3.141592653589793 * 441.0 * t) +
                                    0.3 * std::sin(2.0 * 3.141592653589793 * 5003.0 * t + 1.0) +
                                    0.25 * std::sin(2.0 * 3.141592653589793 * 19997.0 * t + 2.0));
    }
    const std::vector<float> out = resample_stream(c.from, c.to, 1, input, 65536);
    ASSERT_EQ(out.size(), (frames * c.to + c.from - 1) / c.from);
    double worst = 0.0;
    // Outputs spread over the stream and the phase, both ends among them.
    const auto check = [&](std::uint64_t n) {
      worst = std::max(worst, std::fabs(out[n] - resample_exact_output(input, c.from, c.to, n)));
    };
    for (std::uint64_t n = 0; n < out.size(); n += 37) check(n);
    check(out.size() - 1);
    // Phase 0 (the window open at its ends) and its neighbours.
    const std::uint64_t up = resample_design(c.from, c.to).up;
    for (std::uint64_t n = up; n + 1 < out.size(); n += up) {
      for (const std::uint64_t m : {n - 1, n, n + 1}) check(m);
    }
    EXPECT_LE(worst, bound) << c.from << " -> " << c.to;
  }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(ResamplerDeathTest, NoChannelsOrNoRateStopsTheProcess) {
  EXPECT_DEATH(Resampler(96000, 48000, 0), "assertion failed: channels >= 1");
  EXPECT_DEATH(Resampler(0, 48000, 1), "assertion failed: from_rate >= 1 && to_rate >= 1");
  EXPECT_DEATH(Resampler(48000, 0, 1), "assertion failed: from_rate >= 1 && to_rate >= 1");
}
#endif

}  // namespace
}  // namespace pellam
