/*
 * Checks the vector of audio terms end to end on synthetic signals, and its building blocks on
 * small hand-made inputs whose results can be worked out on paper. Sines, seeded noise, stretched
 * harmonic tones and constant blocks are generated here, passed to vector_terms or to one of its
 * helpers, and compared with closed-form values or loose bounds. Exact equality is used where two
 * inputs must take the same arithmetic path, such as audio past the thirty-second limit or input
 * that has to read as silence. The silent vector is the common reference for unusable input and
 * for terms that fall back.
 */
#include "engine/pellam/pellam-analysis/vector_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "engine/pellam/pellam-analysis/loudness.h"

namespace pellam {
namespace {

constexpr float kTermsTestNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTermsTestInf = std::numeric_limits<float>::infinity();

std::vector<float> terms_sine(double hz, double amp, double rate, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t t = 0; t < n; ++t) {
    out[t] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(t) / rate));
  }
  return out;
}

// Uniform noise in [-amp, amp) from a fixed generator, the same in every
// build.
std::vector<float> terms_noise(double amp, std::size_t n, std::uint64_t seed = 1) {
  std::vector<float> out(n);
  std::uint64_t s = seed;
  for (float& x : out) {
    // Unsigned arithmetic wraps modulo 2^64 by definition, so the sequence doesn't depend on the
    // platform. The top 53 bits divided by 2^53 give a value from 0 up to 1, which is then
    // stretched to -1 up to 1.
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    x = static_cast<float>(amp * (static_cast<double>(s >> 11) / 9007199254740992.0 * 2.0 - 1.0));
  }
  return out;
}

// Takes its signal by value, so the caller's copy keeps its level.
std::vector<float> terms_scaled(std::vector<float> x, float gain) {
  for (float& v : x) v *= gain;
  return x;
}

void expect_terms_finite(const RawVector& v, const std::string& what) {
  // The term index goes into the message because a bare failure wouldn't tell which measurement
  // broke.
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_TRUE(std::isfinite(v[i])) << what << " term " << i;
}

TEST(VectorTerms, SilenceIsTheStatedDefaults) {
  // The first ten entries are mean and spread pairs, which is why a zero follows each default. The
  // order here is the layout of the vector, so moving a term breaks this list.
  const RawVector expected = {-5, 0, -5, 0, -3, 0, -8, 0, -5, 0,                        // descriptors
                              -90, -90, -90, -90, -90, -90, -90, -90, -90, -90, -90, -90,  // bands
                              -10, -10, -60, -10,                                        // envelope
                              0, 0, 0, -70, -3.321928094887362, 0};
  EXPECT_EQ(silent_raw_vector(), expected);
}

TEST(VectorTerms, UnusableInputReadsExactlyAsSilence) {
  // The tone is plainly audible, so the cases that use it with a bad rate can only read as silence
  // if the rate itself is refused.
  const auto tone = terms_sine(440.0, 0.5, 48000.0, 48000);
  const std::vector<float> zeros(48000, 0.0f);
  const std::vector<float> few_zeros(3, 0.0f);
  const std::vector<float> empty;
  // The table holds references, so the signals must be named vectors that live as long as it does.
  const struct {
    const char* name;
    const std::vector<float>& left;
    const std::vector<float>& right;
    float rate;
  } cases[] = {
      {"rate 1000", tone, empty, 1000.0f},
      {"rate NaN", tone, empty, kTermsTestNaN},
      {"rate negative", tone, empty, -48000.0f},
      {"rate infinite", tone, tone, kTermsTestInf},
      {"empty mono", empty, empty, 48000.0f},
      {"empty left of stereo", empty, tone, 48000.0f},
      {"digital silence mono", zeros, empty, 48000.0f},
      {"digital silence stereo", zeros, zeros, 48000.0f},
      {"three zero samples", few_zeros, empty, 44100.0f},
  };
  for (const auto& c : cases) {
    // The zero-filled cases do get as far as the frame loop, and must still leave loudness and
    // width at exactly the default values.
    EXPECT_EQ(vector_terms(c.left, c.right, c.rate), silent_raw_vector()) << c.name;
  }
}

TEST(VectorTerms, WidthFollowsTheSideShare) {
  const auto left = terms_noise(0.5, 24000);
  std::vector<float> opposite = terms_scaled(left, -1.0f);
  const std::vector<float> silent(left.size(), 0.0f);
  const std::vector<float> broken(left.size(), kTermsTestNaN);
  const std::vector<float> empty;
  // Width is the square root of the side's share of the energy. With the right channel silent, mid
  // and side are both half the left, so the share is 0.5; opposite channels cancel the mid and
  // give 1.
  const struct {
    const char* name;
    const std::vector<float>& right;
    double width;
  } cases[] = {
      {"mono", empty, 0.0},
      {"identical channels", left, 0.0},
      {"opposite channels", opposite, 1.0},
      {"right silent", silent, std::sqrt(0.5)},
      {"right non-finite reads as silent", broken, std::sqrt(0.5)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(vector_terms(left, c.right, 48000.0f)[term::kWidth], c.width, 1e-12) << c.name;
  }
}

TEST(VectorTerms, ShortSignalsUseEveryTouchingFrameLongOnesOnlyInnerFrames) {
  const struct {
    std::size_t n;
    std::int64_t first;
    std::int64_t end;
  } cases[] = {{0, 0, 0},     {1, 0, 1},     {256, 0, 1},    {257, 0, 2},
               {4095, 0, 16}, {4096, 4, 13}, {4351, 4, 13}, {4352, 4, 14}};
  for (const auto& c : cases) {
    const TermFrameRange r = term_frame_range(c.n);
    EXPECT_EQ(r.first, c.first) << c.n;
    EXPECT_EQ(r.end, c.end) << c.n;
  }
}

TEST(VectorTerms, BandEdgesStepAQuarterDecade) {
  // Twelve steps span three decades, so edge i is 20 × 10^(i / 4).
  const double expected[] = {20,       35.566,   63.246,   112.468,  200,       355.656,  632.456,
                             1124.683, 2000,     3556.559, 6324.555, 11246.827, 20000};
  const auto edges = band_edges();
  for (std::size_t i = 0; i < edges.size(); ++i) EXPECT_NEAR(edges[i], expected[i], 1e-3) << i;
}

TEST(VectorTerms, LowestBandIsEmptyAt96kHz) {
  const auto noise96 = terms_noise(0.3, 96000);
  const RawVector at96 = vector_terms(noise96, {}, 96000.0f);
  // Bins are 46.875 Hz apart at 96 kHz, so the edges 20 and 35.566 Hz both round up to bin 1 and
  // the band between them holds nothing. Its share of 0 reads as 10 log10(1e-9) = -90.
  EXPECT_NEAR(at96[term::kBand1], -90.0, 1e-9);
  EXPECT_GT(at96[term::kBand1 + 1], -80.0);

  const auto noise48 = terms_noise(0.3, 48000);
  // At 48 kHz the spacing is 23.4375 Hz and the same edges become bins 1 and 2, so the band owns
  // bin 1.
  EXPECT_GT(vector_terms(noise48, {}, 48000.0f)[term::kBand1], -80.0);
}

// 1500 Hz lies on bin 64 at 48 kHz, so each frame holds magnitudes 0.25A,
// 0.5A, 0.25A on bins 63 to 65 and nothing else worth counting.
TEST(VectorTerms, BinCentredSineReadsItsDescriptors) {
  const double rate = 48000.0;
  const double bin_hz = rate / 2048.0;
  const RawVector v = vector_terms(terms_sine(64 * bin_hz, 0.5, rate, 96000), {}, 48000.0f);

  // f32 rounding of the samples leaves a floor some 190 dB down.
  EXPECT_NEAR(v[term::kCentroidMean], std::log2(1.5), 1e-5);
  EXPECT_NEAR(v[term::kCentroidSpread], 0.0, 1e-6);
  // A spread of bin_hz / sqrt(2) is below the 20 Hz floor.
  EXPECT_NEAR(v[term::kSpreadMean], std::log2(0.02), 1e-9);
  // 85 % of the power is reached a tenth of the way into bin 65.
  EXPECT_NEAR(v[term::kRolloffMean], std::log2(64.1 * bin_hz / 1000.0), 1e-6);
  // A steady tone barely changes between frames, leaving only the 0.001 that is added before the
  // logarithm: log10(0.001) = -3.
  EXPECT_NEAR(v[term::kFluxMean], -3.0, 1e-3);
  // Nearly empty bins are lifted to about 1e-8 of the mean power, which puts a pure tone close to
  // -8.
  EXPECT_LT(v[term::kFlatnessMean], -7.0);
  EXPECT_GT(v[term::kFlatnessMean], -9.0);
  for (std::size_t b = 0; b < kTermBands; ++b) {
    // Index 7 covers 1124.683 to 2000 Hz, which holds the 1500 Hz tone.
    EXPECT_NEAR(v[term::kBand1 + b], b == 7 ? 0.0 : -90.0, 1e-5) << "band " << b + 1;
  }
  EXPECT_EQ(v[term::kWidth], 0.0);
  EXPECT_NEAR(v[term::kSustain], 0.0, 1e-6);
  // The level hardly moves, so no rate is counted and the default stays.
  EXPECT_EQ(v[term::kMovementRate], silent_raw_vector()[term::kMovementRate]);
  EXPECT_LT(v[term::kMovementDepth], 0.01);
}

TEST(VectorTerms, WhiteNoiseIsFlatAndChangeful) {
  const RawVector noise = vector_terms(terms_noise(0.3, 96000), {}, 48000.0f);
  const RawVector tone = vector_terms(terms_sine(1000.0, 0.3, 48000.0, 96000), {}, 48000.0f);
  // The expected log10 of geometric over arithmetic mean of chi-square
  // powers is -0.25.
  EXPECT_NEAR(noise[term::kFlatnessMean], -0.25, 0.05);
  // Both are base 10 logarithms, so the noise must change more than ten times as much as the tone.
  EXPECT_GT(noise[term::kFluxMean], tone[term::kFluxMean] + 1.0);
  // Evenly spread magnitudes balance near the middle of the 0 to 24 kHz range, at about 12 kHz.
  EXPECT_GT(noise[term::kCentroidMean], std::log2(8.0));
}

TEST(VectorTerms, DcBlockReadsOneBlockOfAttackDecayAndRelease) {
  for (const float rate : {44100.0f, 48000.0f}) {
    std::vector<float> x(256 * 60, 0.0f);
    // Forty full blocks at 0.5 and twenty at zero, aligned to the 256-sample blocks so that no
    // level falls in between.
    for (std::size_t t = 0; t < 256 * 40; ++t) x[t] = 0.5f;
    const RawVector v = vector_terms(x, {}, rate);
    const double one_block = std::log2(256.0 / rate);
    EXPECT_NEAR(v[term::kAttack], one_block, 1e-12) << rate;
    EXPECT_NEAR(v[term::kDecay], one_block, 1e-12) << rate;
    EXPECT_NEAR(v[term::kRelease], one_block, 1e-12) << rate;
    // The median level equals the peak, so the sustain is exactly 0 dB.
    EXPECT_EQ(v[term::kSustain], 0.0) << rate;
  }
}

TEST(VectorTerms, EnvelopeReadsPeakSustainAndRelease) {
  const double x = 0.01;
  const struct {
    const char* name;
    std::vector<double> levels;
    Adsr expected;
  } cases[] = {
      {"stepped", {0.05, 0.2, 1, 1, 0.5, 0.5, 0.5, 0.5, 0.05}, {2 * x, 2 * x, 20 * std::log10(0.5), 1 * x}},
      {"slow rise, no release end", {0.01, 0.1, 0.5, 1, 1}, {3 * x, 1 * x, 0.0, 1 * x}},
      {"one level", {0.3}, {x, x, 0.0, x}},
      {"sustain held at -60 dB", {1, 1e-5, 1e-5, 1e-5, 0.5}, {x, x, -60.0, x}},
      {"nothing", {}, {x, x, -60.0, x}},
      {"silence", {0.0, 1e-13, 0.0}, {x, x, -60.0, x}},
  };
  for (const auto& c : cases) {
    const Adsr a = envelope_adsr(c.levels, x);
    EXPECT_NEAR(a.attack, c.expected.attack, 1e-15) << c.name;
    EXPECT_NEAR(a.decay, c.expected.decay, 1e-15) << c.name;
    EXPECT_NEAR(a.sustain, c.expected.sustain, 1e-9) << c.name;
    EXPECT_NEAR(a.release, c.expected.release, 1e-15) << c.name;
  }
}

TEST(VectorTerms, RmsEnvelopeDropsThePartialBlock) {
  std::vector<double> signal(256 * 2 + 100, 0.0);
  for (std::size_t t = 0; t < 256; ++t) signal[t] = (t % 2 == 0) ? 0.5 : -0.5;
  // A quarter of the second block at 2.0 gives sqrt(64 × 4 / 256) = 1.
  for (std::size_t t = 256; t < 512; ++t) signal[t] = t < 256 + 64 ? 2.0 : 0.0;
  // The tail is loud so that a partial block, if counted, would show as an extra level.
  for (std::size_t t = 512; t < signal.size(); ++t) signal[t] = 9.0;
  EXPECT_EQ(rms_envelope(signal, 2), (std::vector<double>{0.5, 1.0}));
  // Asking for more blocks than the 612 samples hold yields the two whole ones.
  EXPECT_EQ(rms_envelope(signal, 5), (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(rms_envelope(signal, 1), (std::vector<double>{0.5}));
}

TEST(VectorTerms, FrameRoutinesSelectActiveFrames) {
  std::vector<FrameStats> frames(5);
  const double centroids[] = {10.0, 1000.0, 4000.0, 0.0, 2000.0};
  // With 0.001 added these are powers of ten: 0.099 becomes -1 and 0.999 becomes 0. Frame 4 would
  // read 1 if it were wrongly compared across the inactive frame 3.
  const double fluxes[] = {0.0, 0.099, 0.999, 0.0, 9.999};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i].centroid = centroids[i];
    frames[i].flux = fluxes[i];
    frames[i].power = 0.01;
    frames[i].flatness = -static_cast<double>(i);
  }
  const std::vector<bool> flags = {true, true, true, false, true};
  const std::vector<std::size_t> active = active_frames(flags);
  EXPECT_EQ(active, (std::vector<std::size_t>{0, 1, 2, 4}));

  const auto centroid = active_values(frames, active, FrameDescriptor::centroid);
  ASSERT_EQ(centroid.size(), 4u);
  EXPECT_NEAR(centroid[0], std::log2(0.02), 1e-12);  // held at 20 Hz
  EXPECT_NEAR(centroid[1], 0.0, 1e-12);
  EXPECT_NEAR(centroid[2], 2.0, 1e-12);
  EXPECT_EQ(active_values(frames, active, FrameDescriptor::flatness), (std::vector<double>{0, -1, -2, -4}));

  // Frame 4 follows an inactive frame and frame 0 follows none.
  const auto flux = flux_values(frames, flags);
  ASSERT_EQ(flux.size(), 2u);
  EXPECT_NEAR(flux[0], -1.0, 1e-12);
  EXPECT_NEAR(flux[1], 0.0, 1e-12);  // frame 2

  const auto series = movement_series(frames, active);
  ASSERT_EQ(series.size(), 4u);
  EXPECT_NEAR(series[1], -20.0, 1e-9);
  // A power of 0.01 is -20 dB, and a centroid two octaves above 1 kHz adds 6 per octave.
  EXPECT_NEAR(series[2], -20.0 + 12.0, 1e-9);
}

TEST(VectorTerms, MovementFallsBackOnTooFewOrTooShortSeries) {
  const double silent_rate = silent_raw_vector()[term::kMovementRate];
  std::vector<double> swing(8);
  // The swing starts high, so the first value already counts as a rise; the others are at indices
  // 2, 4 and 6.
  for (std::size_t i = 0; i < swing.size(); ++i) swing[i] = i % 2 == 0 ? 10.0 : -10.0;

  // At 2 kHz a frame lasts 0.128 s: seven frames are enough time, but too few.
  const MovementReading seven = movement_reading(std::span(swing).first(7), 2000.0);
  EXPECT_EQ(seven.rate, silent_rate);
  EXPECT_EQ(seven.depth, 0.0);

  const MovementReading eight = movement_reading(swing, 2000.0);
  EXPECT_NEAR(eight.rate, std::log2(4.0 / 1.024), 1e-12);  // four rises in 1.024 s
  EXPECT_GT(eight.depth, 5.0);

  std::vector<double> brief(100);
  for (std::size_t i = 0; i < brief.size(); ++i) brief[i] = i % 2 == 0 ? 10.0 : -10.0;
  // 100 frames at 201 per second last 0.4975 s, so the number of frames suffices and the duration
  // alone triggers the fallback.
  const MovementReading short_one = movement_reading(brief, 256.0 * 201.0);  // just under 0.5 s
  EXPECT_EQ(short_one.rate, silent_rate);
  EXPECT_EQ(short_one.depth, 0.0);

  // Through the terms: 0.4 s of a wobbling tone.
  std::vector<float> wobble = terms_sine(1000.0, 0.5, 48000.0, 19200);
  // The level steps every 50 ms, a movement that would be reported if the signal were longer. Only
  // 68 frames lie inside it, about 0.36 s.
  for (std::size_t t = 0; t < wobble.size(); ++t) wobble[t] *= (t / 2400) % 2 == 0 ? 1.0f : 0.2f;
  const RawVector v = vector_terms(wobble, {}, 48000.0f);
  EXPECT_EQ(v[term::kMovementRate], silent_rate);
  EXPECT_EQ(v[term::kMovementDepth], 0.0);
}

TEST(VectorTerms, TremoloReadsItsRateAndDepth) {
  const double rate = 48000.0;
  std::vector<float> x = terms_sine(1000.0, 0.4, rate, 48000 * 6);
  for (std::size_t t = 0; t < x.size(); ++t) {
    x[t] *= static_cast<float>(1.0 + 0.5 * std::sin(2.0 * std::numbers::pi * 2.0 * static_cast<double>(t) / rate));
  }
  const RawVector v = vector_terms(x, {}, 48000.0f);
  // Two swings a second is log2(2) = 1.
  EXPECT_NEAR(v[term::kMovementRate], 1.0, 0.15);
  // The gain runs from 0.5 to 1.5, about -6 to +3.5 dB, and depth is the RMS of such swings, so it
  // falls well short of the full range.
  EXPECT_GT(v[term::kMovementDepth], 2.0);
  EXPECT_LT(v[term::kMovementDepth], 6.0);
}

// Partials n × f0 × sqrt(1 + B n²) at amplitude 1/n, up to 0.45 of the
// rate: B = 0 is a saw, a larger B a stiffer string.
std::vector<float> terms_stretched_tone(double f0, double stiffness, double rate, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t t = 0; t < n; ++t) {
    double s = 0.0;
    for (int h = 1; h <= 30; ++h) {
      const double hz = h * f0 * std::sqrt(1.0 + stiffness * h * h);
      // Partials rise with h, so once one is above the limit the later ones are too. Stopping at
      // 0.45 of the rate keeps them under half the rate, where they would fold back as false
      // partials.
      if (hz > 0.45 * rate) break;
      s += std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(t) / rate) / h;
    }
    out[t] = static_cast<float>(0.3 * s);
  }
  return out;
}

TEST(VectorTerms, PitchednessAndInharmonicityFollowTheHarmonics) {
  const struct {
    const char* name;
    std::vector<float> signal;
    double pitched_low, pitched_high;
    double inharmonic_low, inharmonic_high;
  } cases[] = {
      {"silence", std::vector<float>(96000, 0.0f), 0.0, 0.0, 0.0, 0.0},
      {"noise", terms_noise(0.3, 96000), 0.0, 0.1, 0.5, 0.5},
      {"saw", terms_stretched_tone(220.0, 0.0, 48000.0, 96000), 0.95, 1.0, 0.0, 0.01},
      {"stiff string", terms_stretched_tone(220.0, 0.01, 48000.0, 96000), 0.7, 0.95, 0.1, 0.2},
  };
  for (const auto& c : cases) {
    const RawVector v = vector_terms(c.signal, {}, 48000.0f);
    EXPECT_GE(v[term::kPitchedness], c.pitched_low) << c.name;
    EXPECT_LE(v[term::kPitchedness], c.pitched_high) << c.name;
    EXPECT_GE(v[term::kInharmonicity], c.inharmonic_low) << c.name;
    EXPECT_LE(v[term::kInharmonicity], c.inharmonic_high) << c.name;
  }
}

TEST(VectorTerms, OnlyTheFirstThirtySecondsCount) {
  const float rate = 12000.0f;
  const std::size_t half = 30 * 12000;
  // The second half differs wholly from the first, so anything read past
  // 30 s would show.
  std::vector<float> left = terms_sine(330.0, 0.3, rate, 2 * half);
  std::vector<float> right = terms_noise(0.1, 2 * half, 7);
  const auto loud = terms_noise(0.9, half, 3);
  for (std::size_t t = half; t < 2 * half; ++t) {
    left[t] = loud[t - half];
    // Opposite channels make the tail pure side signal, so width would shift as well as level.
    right[t] = -loud[t - half];
  }
  const std::span<const float> l(left);
  const std::span<const float> r(right);
  EXPECT_EQ(vector_terms(l, {}, rate), vector_terms(l.first(half), {}, rate));
  EXPECT_EQ(vector_terms(l, r, rate), vector_terms(l.first(half), r.first(half), rate));
}

TEST(VectorTerms, LoudnessTermReadsMonoAsTwoChannelsAndFloorsAtMinus70) {
  const auto tone = terms_sine(997.0, 0.25, 48000.0, 96000);
  const auto other = terms_noise(0.25, 96000);
  const std::vector<float> silent(tone.size(), 0.0f);
  const auto faint = terms_scaled(tone, 1e-5f);
  // A 997 Hz sine reads its level in dBFS in both channels, 3 dB less in one.
  EXPECT_NEAR(vector_terms(tone, {}, 48000.0f)[term::kLoudness], 20.0 * std::log10(0.25), 0.05);
  EXPECT_NEAR(vector_terms(tone, silent, 48000.0f)[term::kLoudness], 20.0 * std::log10(0.25) - 3.01, 0.05);
  EXPECT_EQ(vector_terms(tone, other, 48000.0f)[term::kLoudness],
            static_cast<double>(integrated_loudness(tone, other, 48000.0f)));
  // Scaling by 1e-5 lowers the tone by 100 dB, to about -112, far under the floor.
  EXPECT_EQ(vector_terms(faint, {}, 48000.0f)[term::kLoudness], -70.0);
}

TEST(VectorTerms, HostileInputStaysFinite) {
  auto broken = terms_noise(0.5, 20000);
  for (std::size_t t = 0; t < broken.size(); t += 97) broken[t] = kTermsTestNaN;
  // Indices starting at 13 in steps of 101 alternate between odd and even, so both signs of
  // infinity occur.
  for (std::size_t t = 13; t < broken.size(); t += 101) broken[t] = t % 2 ? kTermsTestInf : -kTermsTestInf;
  // The squares are near 1e77, beyond float but well within double, so the energy sums have to be
  // kept in double.
  const std::vector<float> huge(5000, std::numeric_limits<float>::max());
  const std::vector<float> one = {0.7f};
  const std::vector<float> two = {0.7f, -0.7f};
  const auto tone = terms_sine(440.0, 0.5, 48000.0, 20000);
  const auto tiny = terms_scaled(terms_noise(1.0, 20000), 1e-30f);
  const std::vector<float> empty;
  const struct {
    const char* name;
    const std::vector<float>& left;
    const std::vector<float>& right;
    float rate;
  } cases[] = {
      {"NaN and infinite samples", broken, broken, 48000.0f},
      {"largest samples", huge, empty, 48000.0f},
      {"one sample", one, empty, 48000.0f},
      {"two samples stereo", two, one, 48000.0f},
      {"rate 1001", tone, empty, 1001.0f},
      {"rate 768 kHz", tone, tone, 768000.0f},
      {"largest rate", tone, empty, std::numeric_limits<float>::max()},
      {"faint noise", tiny, empty, 48000.0f},
  };
  for (const auto& c : cases) expect_terms_finite(vector_terms(c.left, c.right, c.rate), c.name);
}

}  // namespace
}  // namespace pellam
