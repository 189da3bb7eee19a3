/*
 * Feeds the pitch analysis with signals built by formula, so that the right answer is known before
 * the call. The generators give steady tones, a glide and noise; the tests take them through the
 * chain from active_span and pitch_track, which place the windows, over nsdf_pitch, which reads
 * one window, to pitch_summary, which folds a track into one value. The two peak helpers,
 * parabolic_peak and peak_near, are checked apart on short arrays with known maxima. Tables of
 * cases carry a label or number that is printed on failure. Signals and tables are built inside
 * the tests, so no state passes from one test to another.
 */
#include "engine/pellam/pellam-analysis/pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"

namespace pellam {
namespace {

// At this rate the tones tested span periods from 9.6 samples (5 kHz) to 1600 samples (30 Hz).
constexpr double kPitchTestRate = 48000.0;

// Selects the harmonics pitch_test_tone adds: the first alone, all of them, or the odd ones, with
// harmonic h weighted 1/h.
enum class ToneShape { kSine, kSaw, kSquare };

const char* shape_name(ToneShape shape) {
  switch (shape) {
    case ToneShape::kSine:
      return "sine";
    case ToneShape::kSaw:
      return "saw";
    case ToneShape::kSquare:
      return "square";
  }
  // Reached only by a value outside the enumerators; each case above returns.
  return "?";
}

// Band-limited shapes, harmonics up to Nyquist at 1/h, each a rotating
// phasor: naive edges would alias into false periods.
std::vector<double> pitch_test_tone(ToneShape shape, double freq, double rate, std::size_t n) {
  // Starts at zero because each harmonic is added onto what the earlier ones left.
  std::vector<double> out(n, 0.0);
  // The bound is strict, so a harmonic exactly at Nyquist is left out: 1000 Hz at 48 kHz gets
  // harmonics 1 to 23. freq must be above zero, or the bound would never be reached.
  for (int h = 1; h * freq < 0.5 * rate; ++h) {
    if (shape == ToneShape::kSine && h > 1) break;
    if (shape == ToneShape::kSquare && h % 2 == 0) continue;
    const double w = 2.0 * std::numbers::pi * h * freq / rate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    // The phasor starts at angle 0, so im runs through sin(0), sin(w), sin(2w) and every harmonic
    // begins at a zero crossing.
    double re = 1.0;
    double im = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      out[j] += im / h;
      // im below still needs the old re, so the new one waits in next; assigning re first would
      // spoil the rotation.
      const double next = re * c - im * s;
      im = re * s + im * c;
      re = next;
    }
  }
  return out;
}

// A tone whose pitch glides exponentially from `from` to `to` Hz, so that
// every window of a track reads a pitch of its own.
std::vector<double> pitch_test_glide(double from, double to, double rate, std::size_t n) {
  std::vector<double> out(n);
  // Phase is summed in whole cycles, not computed as frequency times time, so the wave stays
  // continuous while its frequency moves.
  double phase = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    out[j] = std::sin(2.0 * std::numbers::pi * phase);
    // Sample j advances by the frequency of that moment. Gliding from 200 to 240 Hz, the halfway
    // sample runs at 200 * sqrt(1.2), about 219.1 Hz; `to` itself is approached but not reached,
    // as j / n stays below 1.
    phase += from * std::pow(to / from, static_cast<double>(j) / static_cast<double>(n)) / rate;
  }
  return out;
}

// The seed is taken by value and handed to the generator as its state, so the caller's number does
// not change.
std::vector<double> pitch_test_noise(std::size_t n, std::uint64_t seed) {
  std::vector<double> out(n);
  for (double& x : out) x = draw_bipolar(seed);
  return out;
}

TEST(PitchActiveSpan, BlocksWithin30DbOfTheLoudest) {
  // A span of nullopt stands for a signal with no active block; otherwise start is included and
  // end is one past the last sample.
  struct Case {
    std::string name;
    std::vector<double> signal;
    std::optional<SampleSpan> span;
  };
  // Fills the half-open range from .. to with one value and leaves the rest at zero; to must not
  // exceed n, as the writes are unchecked.
  auto ranged = [](std::size_t n, std::size_t from, std::size_t to, double value) {
    std::vector<double> v(n, 0.0);
    for (std::size_t j = from; j < to; ++j) v[j] = value;
    return v;
  };
  // Block 0 carries 2 or 3 samples of 1 (mean square 2/512 or 3/512), block
  // 1 all 2 (mean square 4, threshold 0.004).
  std::vector<double> just_below = ranged(1024, 512, 1024, 2.0);
  just_below[0] = just_below[1] = 1.0;
  // Copied after the two ones are set, so both signals differ in sample 2 alone: 2/512 = 0.0039
  // lies under the threshold of 0.004, 3/512 = 0.0059 over it.
  std::vector<double> just_above = just_below;
  just_above[2] = 1.0;
  // The silence floor is met from both sides: 5e-10 squared is 2.5e-19, 2e-9 squared is 4e-18. For
  // the range 1000 .. 3000, blocks of 512 samples widen the span to 512 .. 3072, because the outer
  // blocks hold 24 and 440 samples of 1 and so still pass. The 88 samples from 512 to 600 are
  // averaged over 88, not 512.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt},
      {"digital silence", std::vector<double>(5000, 0.0), std::nullopt},
      {"mean square below 1e-18 is silence", std::vector<double>(5000, 5e-10), std::nullopt},
      {"just above the silence floor", std::vector<double>(5000, 2e-9), SampleSpan{0, 5000}},
      {"whole signal, end cut to its length", std::vector<double>(1300, 0.5), SampleSpan{0, 1300}},
      {"rounded out to whole blocks", ranged(5000, 1000, 3000, 1.0), SampleSpan{512, 3072}},
      {"short last block measured by its own length", ranged(600, 512, 600, 1.0), SampleSpan{512, 600}},
      {"quiet block below the threshold", just_below, SampleSpan{512, 1024}},
      {"quiet block just above the threshold", just_above, SampleSpan{0, 1024}},
  };
  for (const Case& c : cases) {
    const std::optional<SampleSpan> span = active_span(c.signal);
    // Stops the test on a mismatch, so that past the next line both optionals hold a value and can
    // be dereferenced.
    ASSERT_EQ(span.has_value(), c.span.has_value()) << c.name;
    if (!span) continue;
    EXPECT_EQ(span->start, c.span->start) << c.name;
    EXPECT_EQ(span->end, c.span->end) << c.name;
  }
}

TEST(PitchTrack, SilenceGivesNoWindowsAndAShortSpanOneUnpitched) {
  EXPECT_TRUE(pitch_track(std::vector<double>(20000, 0.0), kPitchTestRate, 5, 16384).empty());
  EXPECT_FALSE(pitch_summary(pitch_track(std::vector<double>(20000, 0.0), kPitchTestRate, 5, 16384), 0.0));

  // 1023 active samples: a steady sine that would be pitched in a longer
  // window still gives just one unpitched window.
  std::vector<double> short_tone(1024, 0.0);
  // The silence before the tone is exactly two blocks of 512, so the active span starts with the
  // tone and is 1023 samples long, not rounded out into the zeros.
  const std::vector<double> tone = pitch_test_tone(ToneShape::kSine, 1000.0, kPitchTestRate, 1023);
  short_tone.insert(short_tone.end(), tone.begin(), tone.end());
  // nsdf_pitch alone reads this same tone from 256 samples (see UnpitchedWindows), so it is
  // pitch_track that turns the short span down.
  const std::vector<PitchWindow> one = pitch_track(short_tone, kPitchTestRate, 5, 16384);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].pitched);
}

TEST(PitchTrack, WindowsSpreadEvenlyOverTheActiveSpan) {
  constexpr std::size_t kLead = 1024;  // two silent blocks before the span
  struct Case {
    std::size_t span, max_windows, window_length;
    std::vector<std::size_t> offsets;
    std::size_t length;
  };
  // With several windows the first starts at the span's start and the last ends at its end: (40000
  // - 16384) / 4 = 5904 between offsets. A span no longer than the window gives one window cut to
  // the span, and a maximum of 0 still gives one window at the start.
  const Case cases[] = {
      {10000, 5, 16384, {0}, 10000},
      {16384, 5, 16384, {0}, 16384},
      {40000, 5, 16384, {0, 5904, 11808, 17712, 23616}, 16384},
      {40000, 0, 16384, {0}, 16384},
  };
  for (const Case& c : cases) {
    std::vector<double> signal(kLead, 0.0);
    const std::vector<double> glide = pitch_test_glide(200.0, 240.0, kPitchTestRate, c.span);
    signal.insert(signal.end(), glide.begin(), glide.end());
    const std::span<const double> all(signal);

    const std::vector<PitchWindow> track = pitch_track(signal, kPitchTestRate, c.max_windows, c.window_length);
    ASSERT_EQ(track.size(), c.offsets.size()) << c.span;
    for (std::size_t i = 0; i < track.size(); ++i) {
      // Reads the same samples directly at the place the track is expected to have used. Both
      // results come from equal input, so the checks below ask for equality without a tolerance.
      const PitchWindow expected = nsdf_pitch(all.subspan(kLead + c.offsets[i], c.length), kPitchTestRate);
      // Without a pitch here the comparison would say nothing about where the window lies.
      ASSERT_TRUE(expected.pitched) << c.span << " window " << i;
      EXPECT_EQ(track[i].pitched, expected.pitched) << c.span << " window " << i;
      EXPECT_EQ(track[i].f0, expected.f0) << c.span << " window " << i;
      EXPECT_EQ(track[i].clarity, expected.clarity) << c.span << " window " << i;
    }
    // The glide makes the placements tell apart: each window rises.
    for (std::size_t i = 1; i < track.size(); ++i) EXPECT_GT(track[i].f0, track[i - 1].f0) << c.span;
  }
}

TEST(PitchNsdf, SteadySineKeepsThePeriodOfOneCycle) {
  // The period is 48000 / 220 = 218.18 samples, between two whole lags; a reading of two cycles
  // would give 110 Hz and fail.
  const std::vector<double> tone = pitch_test_tone(ToneShape::kSine, 220.0, kPitchTestRate, 8192);
  const PitchWindow w = nsdf_pitch(tone, kPitchTestRate);
  ASSERT_TRUE(w.pitched);
  EXPECT_NEAR(w.f0, 220.0, 0.5);
  EXPECT_GT(w.clarity, 0.99);
  EXPECT_LE(w.clarity, 1.0);

  // An offset does not move the pitch: the mean is taken out first.
  std::vector<double> raised = tone;
  for (double& x : raised) x += 3.0;
  const PitchWindow r = nsdf_pitch(raised, kPitchTestRate);
  ASSERT_TRUE(r.pitched);
  EXPECT_NEAR(r.f0, w.f0, 1e-6);
}

TEST(PitchNsdf, UnpitchedWindows) {
  struct Case {
    std::string name;
    std::vector<double> window;
    double rate;
  };
  // The rate cases use a 220 Hz tone that is pitched at its proper rate, so only the rate can
  // cause the refusal. A constant has nothing left once its mean is taken out. The case of 255
  // samples pairs with the 256 after the loop to fix the shortest length from both sides.
  const std::vector<Case> cases = {
      {"255 samples", pitch_test_tone(ToneShape::kSine, 1000.0, kPitchTestRate, 255), kPitchTestRate},
      {"silence", std::vector<double>(8192, 0.0), kPitchTestRate},
      {"constant", std::vector<double>(8192, 0.7), kPitchTestRate},
      {"above 5.5 kHz", pitch_test_tone(ToneShape::kSine, 5600.0, kPitchTestRate, 8192), kPitchTestRate},
      {"below 21.6 Hz", pitch_test_tone(ToneShape::kSine, 20.0, kPitchTestRate, 8192), kPitchTestRate},
      {"lag range too narrow", pitch_test_tone(ToneShape::kSine, 30.0, 100.0, 8192), 100.0},
      {"rate zero", pitch_test_tone(ToneShape::kSine, 220.0, kPitchTestRate, 8192), 0.0},
      {"rate NaN", pitch_test_tone(ToneShape::kSine, 220.0, kPitchTestRate, 8192), std::nan("")},
      {"rate infinite", pitch_test_tone(ToneShape::kSine, 220.0, kPitchTestRate, 8192), INFINITY},
      {"NaN samples", std::vector<double>(8192, std::nan("")), kPitchTestRate},
  };
  for (const Case& c : cases) {
    const PitchWindow w = nsdf_pitch(c.window, c.rate);
    EXPECT_FALSE(w.pitched) << c.name << " f0 " << w.f0;
  }
  // The shortest window that can be pitched.
  EXPECT_TRUE(nsdf_pitch(pitch_test_tone(ToneShape::kSine, 1000.0, kPitchTestRate, 256), kPitchTestRate).pitched);
}

TEST(PitchNsdf, NoiseIsUnpitched) {
  const std::vector<double> noise = pitch_test_noise(96000, 0x5eed);
  for (const std::size_t length : {std::size_t{8192}, std::size_t{16384}}) {
    const std::vector<PitchWindow> track = pitch_track(noise, kPitchTestRate, 8, length);
    // An empty track would let the loop below pass without checking a single window.
    ASSERT_FALSE(track.empty());
    for (const PitchWindow& w : track) EXPECT_FALSE(w.pitched) << length << " f0 " << w.f0;
    EXPECT_FALSE(pitch_summary(track, 0.5)) << length;
  }
}

// Tolerance: 0.01 % of f0 (a sixth of a cent; the worst seen is 2.4e-5)
// through both track settings the analysis uses; an octave error is a
// factor of 2 and fails by far. Sines hold from 30 Hz to 5 kHz. Saws and
// squares are held to 2.5 kHz: the candidate lobe is judged by its highest
// whole lag, and when a bright tone's period falls near a half lag that
// sample sits below 0.93 of the peak one period further, so the method
// reads an octave low from about 2.59 kHz (saw) and 3.3 kHz (square) up.
TEST(PitchTrack, SinesSawsAndSquaresFrom30Hz) {
  // Too tight for whole lags: 440 Hz has a period of 109.09 samples, and lag 109 alone would read
  // 440.37 Hz, while the tolerance there is 0.044 Hz. The peak has to be refined between samples.
  constexpr double kTolerance = 1e-4;
  constexpr double kBrightLimit = 2500.0;
  const double freqs[] = {30.0, 41.2, 55.0, 82.4, 110.0, 196.0, 261.6, 440.0, 740.0, 1000.0, 1760.0, 2500.0, 3520.0,
                          4186.0, 5000.0};
  // Both lengths fit into the 36000 samples made below, so each track has its full number of
  // windows. At 30 Hz the shorter window still holds about five periods (8192 / 1600).
  const struct {
    std::size_t max_windows, length;
    double min_clarity;
  } settings[] = {{5, 16384, 0.8}, {8, 8192, 0.5}};
  for (ToneShape shape : {ToneShape::kSine, ToneShape::kSaw, ToneShape::kSquare}) {
    for (double f : freqs) {
      // The comparison is strict, so 2500 Hz itself is still tested for saws and squares.
      if (shape != ToneShape::kSine && f > kBrightLimit) continue;
      const std::vector<double> tone = pitch_test_tone(shape, f, kPitchTestRate, 36000);
      for (const auto& setting : settings) {
        const std::vector<PitchWindow> track =
            pitch_track(tone, kPitchTestRate, setting.max_windows, setting.length);
        ASSERT_EQ(track.size(), setting.max_windows);
        for (const PitchWindow& w : track) {
          ASSERT_TRUE(w.pitched) << shape_name(shape) << " " << f << " Hz, window " << setting.length;
          EXPECT_NEAR(w.f0, f, kTolerance * f) << shape_name(shape) << " " << f << " Hz, window " << setting.length;
        }
        const std::optional<PitchSummary> s = pitch_summary(track, setting.min_clarity);
        ASSERT_TRUE(s) << shape_name(shape) << " " << f;
        EXPECT_NEAR(s->f0, f, kTolerance * f) << shape_name(shape) << " " << f << " Hz, window " << setting.length;
        // Stricter than either min_clarity above: passing the filter is not enough, the tones have
        // to read as clearly periodic.
        EXPECT_GT(s->mean_clarity, 0.9) << shape_name(shape) << " " << f;
      }
    }
  }
}

TEST(PitchSummary, ClarityWeightedMedian) {
  // The braces follow PitchWindow's member order: pitched, f0, clarity.
  auto pitched = [](double f0, double clarity) { return PitchWindow{true, f0, clarity}; };
  struct Case {
    std::string name;
    std::vector<PitchWindow> windows;
    double min_clarity;
    std::optional<PitchSummary> expected;
  };
  // Windows are ordered by f0 and clarities summed until half the total is reached. With weights
  // 0.6, 0.6, 1, 1 half is 1.6, and the sums 0.6, 1.2, 2.2 pass it at 400. In the second case 0.85
  // is dropped and 0.9, equal to the minimum, is kept: half of 1.85 is 0.925, and 100 with its
  // 0.95 already covers it.
  const std::vector<Case> cases = {
      {"equal weights", {pitched(400, 0.9), pitched(100, 0.9), pitched(200, 0.9)}, 0.8, PitchSummary{200, 0.9}},
      {"clearer low window", {pitched(100, 0.95), pitched(200, 0.9), pitched(400, 0.85)}, 0.9,
       PitchSummary{100, 0.925}},
      {"weight, not count, decides",
       {pitched(100, 0.6), pitched(200, 0.6), pitched(400, 1.0), pitched(800, 1.0)},
       0.5,
       PitchSummary{400, 0.8}},
      {"unpitched windows do not count", {PitchWindow{false, 50, 1.0}, pitched(300, 0.7)}, 0.5,
       PitchSummary{300, 0.7}},
      {"nothing clear enough", {pitched(100, 0.7), pitched(200, 0.79)}, 0.8, std::nullopt},
      {"no windows", {}, 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<PitchSummary> s = pitch_summary(c.windows, c.min_clarity);
    ASSERT_EQ(s.has_value(), c.expected.has_value()) << c.name;
    if (!s) continue;
    // The tolerance scales with the expected pitch, while clarity, being at most 1, gets an
    // absolute one.
    EXPECT_NEAR(s->f0, c.expected->f0, 1e-9 * c.expected->f0) << c.name;
    EXPECT_NEAR(s->mean_clarity, c.expected->mean_clarity, 1e-12) << c.name;
  }
}

TEST(PitchPeaks, ParabolicPeak) {
  // Samples of 5 - (x - 2.3)^2: the vertex is exact.
  std::vector<double> parabola(6);
  // i is unsigned, but subtracting 2.3 turns it into a double first, so indices 0 to 2 give
  // negative values and do not wrap.
  for (std::size_t i = 0; i < parabola.size(); ++i) parabola[i] = 5.0 - (i - 2.3) * (i - 2.3);
  // The values around index 2 are 3.31, 4.91 and 4.51; the parabola through them has its vertex
  // 0.5 * (3.31 - 4.51) / (3.31 - 9.82 + 4.51) = 0.3 to the right.
  const PeakPoint vertex = parabolic_peak(parabola, 2);
  EXPECT_NEAR(vertex.position, 2.3, 1e-12);
  EXPECT_NEAR(vertex.height, 5.0, 1e-12);

  struct Case {
    std::string name;
    std::vector<double> values;
    std::size_t p;
    PeakPoint expected;
  };
  // Inputs without a usable parabola: a missing neighbour, no or almost no curvature, or a
  // minimum. The answer is then the index with its own value, and height 0 for an index past the
  // end.
  const std::vector<Case> cases = {
      {"first index", {3.0, 1.0, 0.0}, 0, {0.0, 3.0}},
      {"last index", {0.0, 1.0, 3.0}, 2, {2.0, 3.0}},
      {"flat top", {2.0, 2.0, 2.0}, 1, {1.0, 2.0}},
      {"nearly flat top", {0.0, 4e-19, 0.0}, 1, {1.0, 4e-19}},
      {"valley", {2.0, 1.0, 3.0}, 1, {1.0, 1.0}},
      {"past the end", {2.0, 1.0}, 5, {5.0, 0.0}},
  };
  for (const Case& c : cases) {
    const PeakPoint p = parabolic_peak(c.values, c.p);
    // Exact, since an unrefined point is the index and the stored value with no arithmetic
    // between.
    EXPECT_EQ(p.position, c.expected.position) << c.name;
    EXPECT_EQ(p.height, c.expected.height) << c.name;
  }
}

TEST(PitchPeaks, PeakNear) {
  // A single peak at 6 over 0 .. 11.
  std::vector<double> hill(12);
  // The hill is symmetric about index 6 (9, 10, 9), so refining leaves the position at 6 and the
  // height at 10.
  for (std::size_t i = 0; i < hill.size(); ++i) hill[i] = 10.0 - (i - 6.0) * (i - 6.0);
  std::vector<double> ramp(12);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);

  struct Case {
    std::string name;
    // Points at hill or ramp without owning them; both outlive the table.
    const std::vector<double>* values;
    double centre, half_width;
    std::optional<double> position;
  };
  // The range is centre plus and minus half_width, limited to indices 1 .. L - 2 so that both
  // neighbours exist. 5 and 2.5 give indices 3 to 7. On the ramp, 3 to 7 has its largest value at
  // 7, but 8 is higher, so there is no peak. 12 and 1.5 start at index 11, past the limit of 10,
  // and leave nothing.
  const std::vector<Case> cases = {
      {"peak inside", &hill, 5.0, 2.5, 6.0},
      {"peak on the upper edge, a local maximum", &hill, 4.0, 2.0, 6.0},
      {"rising ramp: the upper edge is no maximum", &ramp, 5.0, 2.0, std::nullopt},
      {"falling side: the lower edge is no maximum", &hill, 9.0, 1.5, std::nullopt},
      {"range of one index", &hill, 6.0, 0.4, std::nullopt},
      {"range below index 1 is cut", &hill, -3.0, 3.5, std::nullopt},
      {"range past L - 2 is cut", &hill, 12.0, 1.5, std::nullopt},
      {"NaN centre", &hill, std::nan(""), 2.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<PeakPoint> q = peak_near(*c.values, c.centre, c.half_width);
    ASSERT_EQ(q.has_value(), c.position.has_value()) << c.name;
    if (q) {
      EXPECT_NEAR(q->position, *c.position, 1e-12) << c.name;
      EXPECT_NEAR(q->height, 10.0, 1e-12) << c.name;
    }
  }

  // Equal values: the first index wins (refined towards its equal right
  // neighbour to 2.5; index 3 would stay at 3, index 4 move to 3.5).
  const std::vector<double> plateau = {0.0, 1.0, 4.0, 4.0, 4.0, 1.0, 0.0};
  const std::optional<PeakPoint> q = peak_near(plateau, 3.0, 1.0);
  ASSERT_TRUE(q);
  // The neighbours 1 and 4 of index 2 shift the vertex by half a sample, which a double holds
  // exactly.
  EXPECT_EQ(q->position, 2.5);
}

}  // namespace
}  // namespace pellam
