/*
 * Checks the path from decoded float samples to a 16-bit audition buffer: channels are mixed to
 * mono, the result is resampled to the wanted rate and then scaled to integers. decoded_of builds
 * the input in memory, so no WAV file is needed. Tables pin exact lengths and sample values,
 * roundings included. The last test holds AuditionBuilder, fed through push and ended by finish,
 * to whatever make_audition returns for the same samples.
 */
#include "sample-library/audition.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace sample_library {
namespace {

DecodedWav decoded_of(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate) {
  DecodedWav decoded;
  // Must come before the move below, which leaves samples with no size to rely on. The division
  // leaves a partial last frame out of the count, while the samples keep it: 3 samples in 2
  // channels are 1 frame. Zero channels must not reach the division.
  decoded.frames = channels == 0 ? 0 : samples.size() / channels;
  decoded.samples = std::move(samples);
  decoded.channels = channels;
  decoded.rate = rate;
  decoded.bits = 16;
  return decoded;
}

TEST(MixToMono, AveragesEachWholeFrame) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::uint16_t channels;
    std::vector<float> mono;
  };
  // Floats are compared exactly, without a tolerance, so the three-channel mean is spelled out as
  // the float sum and division instead of 0.6f.
  const Case cases[] = {
      {"stereo", {1.0f, 0.0f, -0.5f, -0.25f, 0.5f, 0.5f}, 2, {0.5f, -0.375f, 0.5f}},
      {"a last incomplete frame dropped", {0.25f, 0.75f, 1.0f}, 2, {0.5f}},
      {"three channels", {0.3f, 0.6f, 0.9f}, 3, {(0.3f + 0.6f + 0.9f) / 3.0f}},
      {"mono copied", {0.1f, -0.2f, 0.3f}, 1, {0.1f, -0.2f, 0.3f}},
      {"no channels copied", {0.1f, -0.2f}, 0, {0.1f, -0.2f}},
      {"nothing", {}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mix_to_mono(decoded_of(c.samples, c.channels, 44100)), c.mono);
  }
}

TEST(MakeAudition, TheLengthFollowsTheRatesRoundedHalfAway) {
  struct Case {
    std::size_t frames;
    std::uint32_t source_rate;
    std::uint32_t rate;
    std::size_t length;
  };
  // The length is frames * rate / source_rate, rounded to a whole number: 48000 * 8000 / 48000 =
  // 8000. A target rate of 0 gives an empty buffer that still carries its name and rate.
  const Case cases[] = {
      {44100, 44100, 48000, 48000},
      {44100, 44100, 0, 0},
      {3, 2, 1, 2},        // 1.5 rounds up
      {5, 4, 2, 3},        // 2.5 rounds up
      {1, 3, 1, 0},        // a third rounds down
      {3, 0, 2, 6},        // a rate of 0 counts as 1
      {0, 44100, 48000, 0},
      {48000, 48000, 8000, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames at " << c.source_rate << " to " << c.rate);
    const AuditionBuffer buffer =
        make_audition("kick", decoded_of(std::vector<float>(c.frames, 0.0f), 1, c.source_rate), c.rate);
    EXPECT_EQ(buffer.samples.size(), c.length);
    EXPECT_EQ(buffer.rate, c.rate);
    EXPECT_EQ(buffer.name, "kick");
  }
}

TEST(MakeAudition, ScalesClampsAndInterpolates) {
  struct Case {
    const char* name;
    std::vector<float> mono;
    std::uint32_t source_rate;
    std::uint32_t rate;
    std::vector<std::int16_t> samples;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Samples are scaled by 32767, so 0.5 becomes 16383.5 and rounds to 16384. Output i reads the
  // source at i * source_rate / rate: going from 2 to 1, output 1 reads position 2, and 0.2 *
  // 32767 = 6553.4 gives 6553.
  const Case cases[] = {
      // Full scale is symmetric: -1 gives -32767, never -32768.
      {"ends of the scale", {-1.0f, 1.0f, 0.0f}, 100, 100, {-32767, 32767, 0}},
      {"halves away from zero", {0.5f, -0.5f}, 100, 100, {16384, -16384}},
      {"beyond the scale clamped", {1.5f, -3.0f}, 100, 100, {32767, -32767}},
      {"NaN silent", {nan}, 100, 100, {0}},
      // Twice the rate: every other sample halfway; the last one holds.
      {"upsampled", {0.0f, 1.0f}, 1, 2, {0, 16384, 32767, 32767}},
      {"a single sample held", {0.25f}, 1, 3, {8192, 8192, 8192}},
      {"downsampled", {0.0f, 0.1f, 0.2f, 0.3f}, 2, 1, {0, 6553}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(make_audition("x", decoded_of(c.mono, 1, c.source_rate), c.rate).samples, c.samples);
  }
}

TEST(MakeAudition, StereoIsMixedBeforeResampling) {
  // The frames (1, 0) and (-1, -1) average to 0.5 and -1. Equal rates keep one output per frame.
  const AuditionBuffer buffer = make_audition("pad", decoded_of({1.0f, 0.0f, -1.0f, -1.0f}, 2, 10), 10);
  EXPECT_EQ(buffer.samples, (std::vector<std::int16_t>{16384, -32767}));
}


// Fed a piece at a time, the builder gives what make_audition gives for the
// pieces joined, whatever the pieces' sizes, and also when fewer frames come
// than were expected (a file cut short while it was read).
TEST(AuditionBuilder, PiecesGiveTheBufferOfTheWhole) {
  std::vector<float> ramp;
  // Values run from -100/90 to 99/90, so some lie beyond full scale and clamping is compared too.
  for (int i = 0; i < 997 * 2; ++i) ramp.push_back(static_cast<float>((i * 37) % 200 - 100) / 90.0f);
  struct Case {
    std::uint16_t channels;
    std::uint32_t source_rate;
    std::uint32_t rate;
    std::size_t piece_frames;
    std::size_t extra_expected;
  };
  const Case cases[] = {
      {1, 44100, 48000, 1, 0},     {1, 44100, 48000, 7, 0},  {2, 48000, 8000, 64, 0},
      {2, 8000, 192000, 3, 0},     {1, 3, 7, 1, 0},          {3, 44100, 44100, 100, 0},
      {1, 4000000000u, 40000, 50, 0}, {2, 22050, 40000, 10, 500}, {1, 0, 5, 2, 0},
      {1, 44100, 0, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels " << c.source_rate << " to " << c.rate
                                      << " in pieces of " << c.piece_frames);
    // Cut to whole frames: for 3 channels, 1992 of the 1994 values are kept.
    const std::vector<float> samples(ramp.begin(), ramp.begin() + (ramp.size() / c.channels) * c.channels);
    const DecodedWav whole = decoded_of(samples, c.channels, c.source_rate);
    const std::size_t frames = samples.size() / c.channels;
    AuditionBuilder builder("x", c.source_rate, c.channels, c.rate, frames + c.extra_expected);
    for (std::size_t at = 0; at < frames; at += c.piece_frames) {
      // The last piece may be shorter: 1994 frames in pieces of 7 end with one of 6.
      const std::size_t count = std::min(c.piece_frames, frames - at);
      builder.push(std::span<const float>(samples).subspan(at * c.channels, count * c.channels));
    }
    // finish is called on an rvalue and uses the builder up, so each case makes its own.
    EXPECT_EQ(std::move(builder).finish(), make_audition("x", whole, c.rate));
  }
}

}  // namespace
}  // namespace sample_library
