/*
 * Exercises the path from an audio header to a finished material in layers. The first tests work
 * out rates, sizes and refusals from a header alone. The next drive decode_stream with a reader
 * that makes its frames in memory and a job that counts questions, collecting the blocks through a
 * sink. The rest write real WAV, AIFF and FLAC bytes to a temporary folder and run them through
 * decode_recording and hash_audio_file. Errors are compared as whole values, so a changed wording
 * or number in a refusal fails here even if the refusal itself still happens.
 */
#include "engine/pellam/pellam-material/decode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-material/tests/audio_bytes.h"
#include "engine/pellam/pellam-material/tests/flac_writer.h"
#include "engine/src/tests/heap_calls.h"

namespace {

using pellam::AudioHeader;
using pellam::ContainerKind;
using pellam::MaterialError;
using pellam::MaterialLimits;

// Both the byte and the duration limit sit at the top of their types, so the planning arithmetic
// can be tested with huge lengths without a refusal getting in first.
constexpr MaterialLimits kNoDecodeLimits{std::numeric_limits<std::uint64_t>::max(), 256,
                                    std::numeric_limits<float>::max()};

// A nullopt length stands for a file that does not state one. The container is left at its
// default, and the description test relies on that default being WAV.
AudioHeader stated_header(std::uint32_t rate, std::uint16_t channels, std::optional<std::uint64_t> frames) {
  AudioHeader header;
  header.sample_rate = rate;
  header.channels = channels;
  header.frames = frames;
  header.bits = 16;
  return header;
}

// Must match the decoder's text character for character, because the tests compare whole errors
// for equality.
MaterialError rate_refusal(std::uint32_t rate) {
  return MaterialError::unreadable("a sample rate of " + std::to_string(rate) +
                                   " Hz is not plausible (the limit is 768000 Hz)");
}

// A job that records what the decode tells it and cancels once it has been
// asked a given number of times.
class WatchedJob final : public pellam::JobContext {
 public:
  // The default can't be reached in practice, so a job made without an argument never cancels.
  explicit WatchedJob(std::size_t cancel_at_ask = std::numeric_limits<std::size_t>::max())
      : cancel_at_ask_(cancel_at_ask) {}
  void set_progress(float fraction) override { progress.push_back(fraction); }
  // The count goes up before the comparison, so a job made with 2 answers no to asks 1 and 2 and
  // yes from ask 3 on. The value is therefore the number of questions that pass.
  bool is_cancelled() const override { return ++asks > cancel_at_ask_; }

  std::vector<float> progress;
  // Mutable because is_cancelled() is const yet has to count its calls.
  mutable std::size_t asks = 0;

 private:
  std::size_t cancel_at_ask_;
};

// Frames made on demand (sample i of the stream is i scaled down, so the
// order shows), without holding a whole file.
class MadeReader final : public pellam::AudioReader {
 public:
  // The frames really delivered are given apart from the header's stated length, so a test can
  // leave the length unstated or state far more than the reader holds.
  MadeReader(AudioHeader header, std::uint64_t frames) : header_(header), frames_(frames) {}

  const AudioHeader& header() const override { return header_; }
  std::expected<std::size_t, std::string> read_frames(std::vector<float>& out, std::size_t max_frames) override {
    // Recorded before the failure check, so a failing read is counted too and the size of this
    // list is the 1-based number of the current read.
    asked.push_back(max_frames);
    if (fail_at_read && asked.size() == *fail_at_read) return std::unexpected(std::string("FLAC: a broken frame"));
    // The last block comes out short, and once all frames are given the count is 0, which is how
    // the end of the stream shows. With 150,000 frames the reads give 65,536, 65,536, 18,928 and
    // 0.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(max_frames, frames_ - given_));
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t c = 0; c < header_.channels; ++c) {
        // Multiples of 1/4096 with a small whole number added are exact in f32, so tests may
        // compare with equality. The channel number is added on top: frame 1024 reads 0.25 on the
        // left and 1.25 on the right.
        out.push_back(static_cast<float>((given_ + f) % 4096) / 4096.0f + static_cast<float>(c));
        for (const auto& [frame, value] : poison) {
          // Frames are counted from the start of the stream, not of the block, so a poisoned frame
          // can be placed in whichever block is wanted.
          if (frame == given_ + f) out.back() = value;
        }
      }
    }
    given_ += count;
    return count;
  }

  std::vector<std::size_t> asked;
  // Counts reads from 1: a value of 2 lets the first block through and breaks the second.
  std::optional<std::size_t> fail_at_read;
  // Frames whose every channel reads this value instead.
  std::vector<std::pair<std::uint64_t, float>> poison;

 private:
  AudioHeader header_;
  std::uint64_t frames_;
  std::uint64_t given_ = 0;
};

// Samples that reached the sink before a failure stay in the list, so a failed result does not
// imply an empty one.
struct StreamedSamples {
  std::expected<std::uint64_t, MaterialError> result;
  std::vector<float> samples;
};

StreamedSamples stream_into_list(pellam::AudioReader& reader, const MaterialLimits& limits, std::uint64_t bytes_used,
                pellam::JobContext& job) {
  // The 0 is only a starting value for the expected, replaced by the next statement.
  StreamedSamples out{0, {}};
  // The sink copies each block at once instead of keeping the span, so nothing here depends on how
  // long the decoder's buffer lives.
  out.result = pellam::decode_stream(reader, limits, bytes_used, job, [&out](std::span<const float> block) {
    out.samples.insert(out.samples.end(), block.begin(), block.end());
  });
  return out;
}

// Rates up to 48 kHz stay as they are. Above that, the whole multiples of 44,100 tried here go to
// 44,100 (132,300 is three times it) and the others to 48,000, even when the ratio is not whole,
// as for 50,000 and 96,001.
TEST(DecodeRate, HigherRatesAreHeldAtTheRateTheyDivide) {
  const struct {
    std::uint32_t source, held;
  } cases[] = {{8'000, 8'000},     {44'100, 44'100},   {48'000, 48'000},   {50'000, 48'000},
               {88'200, 44'100},   {96'000, 48'000},   {96'001, 48'000},   {176'400, 44'100},
               {192'000, 48'000},  {705'600, 44'100},  {768'000, 48'000},  {132'300, 44'100}};
  for (const auto& c : cases) EXPECT_EQ(pellam::decoded_rate(c.source), c.held) << c.source;
}

TEST(DecodePlan, StatedLengthsGiveFramesBytesAndSecondsAtTheHeldRate) {
  // Output frames are frames × held rate / source rate, rounded up, and bytes are output frames ×
  // channels × 4. So 5 stereo frames at 192 kHz give 5 × 48,000 / 192,000 = 1.25, held as 2
  // frames, or 2 × 2 × 4 = 16 bytes. For the last row, frames × 48,000 does not fit in 64 bits, so
  // a plain 64-bit product would wrap.
  const struct {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint64_t frames, output_frames, bytes;
  } cases[] = {
      {96'000, 2, 96'000, 48'000, 384'000},
      {44'100, 1, 44'100, 44'100, 176'400},
      {88'200, 1, 3, 2, 8},            // 1.5 frames: a part frame is a whole one
      {96'001, 2, 1, 1, 8},            // 48000 / 96001 of a frame
      {192'000, 2, 5, 2, 16},          // 1.25
      {96'000, 1, 0, 0, 0},
      // Beyond 64 bits on the way: (2^64 - 1) / 16, raised to 2^60.
      {768'000, 1, std::numeric_limits<std::uint64_t>::max(), std::uint64_t{1} << 60, std::uint64_t{1} << 62},
  };
  for (const auto& c : cases) {
    const auto plan = pellam::plan_decode(stated_header(c.rate, c.channels, c.frames), kNoDecodeLimits, 0);
    ASSERT_TRUE(plan.has_value()) << c.rate << " " << c.frames;
    EXPECT_EQ(plan->source_frames, c.frames);
    EXPECT_EQ(plan->output_frames, c.output_frames) << c.rate << " " << c.frames;
    EXPECT_EQ(plan->bytes, c.bytes);
    // Seconds come from the source frames and source rate, not from the rounded output: 3 frames
    // at 88,200 Hz last 3/88,200 s, although they are held as 2 frames at 44,100. The comparison
    // is exact, so the plan has to do this same single division.
    EXPECT_EQ(plan->seconds, static_cast<double>(c.frames) / c.rate);
    EXPECT_EQ(plan->output_rate, pellam::decoded_rate(c.rate));
    EXPECT_EQ(plan->channels, c.channels);
    // The limit check and the plan must agree on the byte count, since one serves as the estimate
    // of what the other will hold.
    const auto estimate =
        pellam::check_material_limits(stated_header(c.rate, c.channels, c.frames), kNoDecodeLimits, 0);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_EQ(*estimate, std::optional<std::uint64_t>(c.bytes));
  }
  const auto unstated = pellam::plan_decode(stated_header(96'000, 2, std::nullopt), pellam::kLoaderLimits, 0);
  ASSERT_TRUE(unstated.has_value());
  // These are optionals, so the test is for presence: a plan that reported 0 instead of leaving a
  // value empty would fail as well.
  EXPECT_FALSE(unstated->source_frames || unstated->output_frames || unstated->bytes || unstated->seconds);
  EXPECT_EQ(unstated->output_rate, 48'000u);
  const auto no_estimate =
      pellam::check_material_limits(stated_header(96'000, 2, std::nullopt), pellam::kLoaderLimits, 0);
  // Two layers are told apart here: the check itself succeeded, but the estimate inside it is
  // empty.
  ASSERT_TRUE(no_estimate.has_value());
  EXPECT_FALSE(no_estimate->has_value());
}

TEST(DecodePlan, RefusesImplausibleRatesAndFilesOverTheLimits) {
  // Has to equal the byte limit in kLoaderLimits, because the expected Size errors carry that
  // limit as their last value.
  constexpr std::uint64_t kBudget = 268'435'456;
  // The limits are inclusive. At 1 Hz frames equal seconds, so 600 frames pass and 601 do not. One
  // second of 96 kHz stereo is held in 384,000 bytes: with kBudget - 384,000 in use the total
  // lands exactly on the budget and passes, and one byte more gives kBudget + 1 and is refused.
  // With the largest 64-bit count in use, adding 4 stays at that maximum; a wrapped sum of 3 would
  // have passed.
  const struct {
    AudioHeader header;
    std::uint64_t bytes_used;
    std::optional<MaterialError> refusal;
  } cases[] = {
      {stated_header(0, 2, 100), 0, rate_refusal(0)},
      {stated_header(800'000, 2, 100), 0, rate_refusal(800'000)},
      {stated_header(0, 2, std::nullopt), 0, rate_refusal(0)},
      {stated_header(768'001, 1, std::nullopt), 0, rate_refusal(768'001)},
      {stated_header(768'000, 1, 100), 0, std::nullopt},
      {stated_header(1, 1, 600), 0, std::nullopt},
      {stated_header(1, 1, 601), 0, MaterialError{MaterialError::Duration{601.0, 600.0f}}},
      {stated_header(48'000, 2, 601 * 48'000), 0, MaterialError{MaterialError::Duration{601.0, 600.0f}}},
      {stated_header(96'000, 2, 96'000), kBudget - 384'000, std::nullopt},
      {stated_header(96'000, 2, 96'000), kBudget - 383'999,
       MaterialError{MaterialError::Size{kBudget + 1, 384'000, kBudget}}},
      {stated_header(44'100, 1, 1), std::numeric_limits<std::uint64_t>::max(),
       MaterialError{MaterialError::Size{std::numeric_limits<std::uint64_t>::max(), 4, kBudget}}},
      // Without a stated length only the rate is known to refuse.
      {stated_header(44'100, 1, std::nullopt), std::numeric_limits<std::uint64_t>::max(), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto plan = pellam::plan_decode(c.header, pellam::kLoaderLimits, c.bytes_used);
    // Both functions are asked the same question, so that a caller who checks first and decodes
    // later can't get two different answers.
    const auto check = pellam::check_material_limits(c.header, pellam::kLoaderLimits, c.bytes_used);
    if (c.refusal) {
      ASSERT_FALSE(plan.has_value()) << c.header.sample_rate;
      EXPECT_EQ(plan.error(), *c.refusal);
      ASSERT_FALSE(check.has_value());
      EXPECT_EQ(check.error(), *c.refusal);
    } else {
      EXPECT_TRUE(plan.has_value()) << c.header.sample_rate;
      EXPECT_TRUE(check.has_value());
    }
  }
}

TEST(DecodeStream, ReadsBlocksOfAtMost65536FramesIntoTheSinkInOrder) {
  MadeReader reader(stated_header(44'100, 2, 150'000), 150'000);
  WatchedJob job;
  const StreamedSamples out = stream_into_list(reader, pellam::kLoaderLimits, 0, job);
  ASSERT_TRUE(out.result.has_value());
  EXPECT_EQ(*out.result, 150'000u);
  // The fourth request finds nothing left. The decoder goes on until a read gives no frames,
  // rather than stopping at the stated length.
  EXPECT_EQ(reader.asked, (std::vector<std::size_t>{65'536, 65'536, 65'536, 65'536}));
  ASSERT_EQ(out.samples.size(), 300'000u);
  // The frames picked are the first, the end of the first 4096-step ramp, the first of the second
  // block and the last of the stream, so a block lost, repeated or out of order shows up.
  for (std::size_t f : {std::size_t{0}, std::size_t{4095}, std::size_t{65'536}, std::size_t{149'999}}) {
    EXPECT_EQ(out.samples[2 * f], static_cast<float>(f % 4096) / 4096.0f);
    EXPECT_EQ(out.samples[2 * f + 1], static_cast<float>(f % 4096) / 4096.0f + 1.0f);
  }
  // Asked before each of the four reads; progress after each block holding
  // frames, never the last 5 %, which is the caller's.
  EXPECT_EQ(job.asks, 4u);
  ASSERT_EQ(job.progress.size(), 3u);
  // Progress is frames read over frames stated, times 0.95: after the first block 65,536 / 150,000
  // × 0.95, about 0.415.
  EXPECT_FLOAT_EQ(job.progress[0], static_cast<float>(65'536.0 / 150'000.0 * 0.95));
  EXPECT_FLOAT_EQ(job.progress[1], static_cast<float>(131'072.0 / 150'000.0 * 0.95));
  EXPECT_EQ(job.progress[2], 0.95f);
}

TEST(DecodeStream, NoProgressWithoutAStatedLength) {
  // 70,000 frames take two blocks, so there are moments at which progress could be reported. There
  // is just no total to divide by.
  MadeReader reader(stated_header(44'100, 1, std::nullopt), 70'000);
  WatchedJob job;
  const StreamedSamples out = stream_into_list(reader, pellam::kLoaderLimits, 0, job);
  ASSERT_TRUE(out.result.has_value());
  EXPECT_EQ(*out.result, 70'000u);
  EXPECT_TRUE(job.progress.empty());
}

TEST(DecodeStream, HalvesA96kFileThroughTheResampler) {
  MadeReader reader(stated_header(96'000, 2, 96'000), 96'000);
  WatchedJob job;
  const StreamedSamples out = stream_into_list(reader, pellam::kLoaderLimits, 0, job);
  ASSERT_TRUE(out.result.has_value());
  // The result counts held frames, while the list counts samples: 48,000 frames of two channels
  // are the 96,000 floats checked next.
  EXPECT_EQ(*out.result, 48'000u);
  EXPECT_EQ(out.samples.size(), 96'000u);
}

TEST(DecodeStream, NonFiniteSamplesLeaveNoBlockOfTheStream) {
  // Long enough that the converted frames come out of the stream's blocks,
  // the last few at the flush; the bad frames lie early in the first block
  // and at the start of the second. A NaN comes through a conversion as
  // NaN (the conversion holds an infinity to the largest f32 itself);
  // without one, an infinity passes as it is.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Frame 65,540 is the fifth of the second block, so its effect lies close to the block border.
  // At 96,001 Hz, 200,000 × 48,000 / 96,001 is about 99,998.96, rounded up to 99,999.
  const struct {
    std::uint32_t rate;
    std::uint64_t output_frames;
    std::vector<std::pair<std::uint64_t, float>> poison;
  } cases[] = {
      {96'000, 100'000, {{300, nan}, {65'540, -nan}}},
      {88'200, 100'000, {{300, nan}, {65'540, nan}}},
      {96'001, 99'999, {{300, nan}, {65'540, nan}}},
      {44'100, 200'000, {{300, nan}, {301, inf}, {65'540, -inf}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // A second run without bad frames gives the baseline. Comparing sample by sample then shows
    // exactly which outputs the poison changed.
    MadeReader clean_reader(stated_header(c.rate, 2, 200'000), 200'000);
    MadeReader reader(stated_header(c.rate, 2, 200'000), 200'000);
    reader.poison = c.poison;
    WatchedJob job;
    const StreamedSamples clean = stream_into_list(clean_reader, pellam::kLoaderLimits, 0, job);
    std::vector<std::size_t> block_sizes;
    std::vector<float> samples;
    // Calls decode_stream directly because stream_into_list does not keep the block sizes needed
    // below.
    const auto result = pellam::decode_stream(reader, pellam::kLoaderLimits, 0, job, [&](std::span<const float> block) {
      block_sizes.push_back(block.size());
      samples.insert(samples.end(), block.begin(), block.end());
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.output_frames);
    ASSERT_EQ(samples.size(), clean.samples.size());
    // The first block alone holds the converted frames of the early ones.
    ASSERT_GE(block_sizes.size(), 2u);
    // 2,000 samples are 1,000 stereo frames. Source frame 300 lands near output frame 150 when
    // halved and at 300 when the rate is kept, so the first block surely holds it.
    ASSERT_GT(block_sizes.front(), 2u * 1000u);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      ASSERT_TRUE(std::isfinite(samples[i])) << "sample " << i;
      // A sample either matches the baseline or is exactly 0. At 44,100 Hz nothing is spread by a
      // filter, so frames 300, 301 and 65,540 change just their own 6 samples. In the converted
      // cases a bad frame also reaches the outputs around it, hence the loose upper bound.
      if (samples[i] != clean.samples[i]) {
        EXPECT_EQ(samples[i], 0.0f) << "sample " << i;
        ++changed;
      }
    }
    // Only what the bad frames reach is silenced, not the block.
    EXPECT_GT(changed, 0u);
    EXPECT_LT(changed, 1000u);
  }
}

TEST(DecodeStream, CancellationIsSeenBeforeEveryRead) {
  // A job that lets n questions pass must see exactly n reads. With 0, the reader is not touched
  // at all.
  for (std::size_t asks : {0u, 1u, 2u}) {
    MadeReader reader(stated_header(44'100, 1, 200'000), 200'000);
    WatchedJob job(asks);
    const StreamedSamples out = stream_into_list(reader, pellam::kLoaderLimits, 0, job);
    ASSERT_FALSE(out.result.has_value());
    EXPECT_EQ(out.result.error(), MaterialError::cancelled());
    EXPECT_EQ(reader.asked.size(), asks);
  }
}

// The length is not stated, so the limits are only learnt while streaming:
// the block that takes the file over ends the decode.
TEST(DecodeStream, UnstatedLengthsAreLimitedWhileTheyStream) {
  {
    // 601 seconds at 8 kHz: the 74th block, the last, passes 600 s.
    MadeReader reader(stated_header(8'000, 1, std::nullopt), 601 * 8'000);
    WatchedJob job;
    const StreamedSamples out = stream_into_list(reader, pellam::kLoaderLimits, 0, job);
    ASSERT_FALSE(out.result.has_value());
    EXPECT_EQ(out.result.error(), (MaterialError{MaterialError::Duration{601.0, 600.0f}}));
    EXPECT_EQ(reader.asked.size(), 74u);
  }
  {
    // A megabyte budget with 1000 bytes in use: the fourth block of mono
    // f32 (1 MiB in all) passes it.
    MadeReader reader(stated_header(44'100, 1, std::nullopt), 1'000'000);
    WatchedJob job;
    // Three blocks take 786,432 bytes, which with the 1,000 in use stay under the limit. The
    // fourth makes 1,048,576, so the error carries 1,049,576 in all, 1,048,576 for this file, and
    // the limit.
    const MaterialLimits limits{1'000'000, 256, 600.0f};
    const StreamedSamples out = stream_into_list(reader, limits, 1'000, job);
    ASSERT_FALSE(out.result.has_value());
    EXPECT_EQ(out.result.error(), (MaterialError{MaterialError::Size{1'049'576, 1'048'576, 1'000'000}}));
    EXPECT_EQ(reader.asked.size(), 4u);
  }
  {
    // At 96 kHz the held frames count: two blocks become 65,536 frames.
    MadeReader reader(stated_header(96'000, 1, std::nullopt), 1'000'000);
    WatchedJob job;
    // The limit is 65,536 mono frames × 4 bytes. Two source blocks are halved to exactly that and
    // still pass. The third brings 98,304 held frames, or 393,216 bytes. Counting source frames
    // instead would already refuse at the second block.
    const MaterialLimits limits{262'144, 256, 600.0f};
    const StreamedSamples out = stream_into_list(reader, limits, 0, job);
    ASSERT_FALSE(out.result.has_value());
    EXPECT_EQ(out.result.error(), (MaterialError{MaterialError::Size{393'216, 393'216, 262'144}}));
    EXPECT_EQ(reader.asked.size(), 3u);
  }
}

TEST(DecodeStream, StatedRefusalsComeBeforeAnyRead) {
  const struct {
    AudioHeader header;
    MaterialError refusal;
  } cases[] = {
      {stated_header(0, 1, 10), rate_refusal(0)},
      {stated_header(800'000, 2, std::nullopt), rate_refusal(800'000)},
      {stated_header(44'100, 2, 601 * 44'100), MaterialError{MaterialError::Duration{601.0, 600.0f}}},
  };
  for (const auto& c : cases) {
    // The reader has just 10 frames whatever the header claims, so these refusals can only come
    // from the header.
    MadeReader reader(c.header, 10);
    WatchedJob job;
    const StreamedSamples out = stream_into_list(reader, pellam::kLoaderLimits, 0, job);
    ASSERT_FALSE(out.result.has_value());
    EXPECT_EQ(out.result.error(), c.refusal);
    EXPECT_TRUE(reader.asked.empty());
  }
}

TEST(DecodeStream, AnEmptyStreamHoldsNoAudioAndReaderFailuresPassUnchanged) {
  {
    // A stated length of 0 is not refused by the plan, which gives 0 frames and 0 bytes. The
    // refusal comes from the stream ending without a frame.
    MadeReader reader(stated_header(44'100, 2, 0), 0);
    WatchedJob job;
    const StreamedSamples out = stream_into_list(reader, pellam::kLoaderLimits, 0, job);
    ASSERT_FALSE(out.result.has_value());
    EXPECT_EQ(out.result.error(), MaterialError::unreadable("the file holds no audio"));
    // to_text() puts the kind of the error before the message, while the message itself stays
    // bare.
    EXPECT_EQ(out.result.error().to_text(), "unreadable: the file holds no audio");
  }
  {
    MadeReader reader(stated_header(44'100, 2, 200'000), 200'000);
    // The reader's own text becomes the message of an Unreadable error with nothing added around
    // it.
    reader.fail_at_read = 2;
    WatchedJob job;
    const StreamedSamples out = stream_into_list(reader, pellam::kLoaderLimits, 0, job);
    ASSERT_FALSE(out.result.has_value());
    EXPECT_EQ(out.result.error(), MaterialError::unreadable("FLAC: a broken frame"));
  }
}

// ---- files ------------------------------------------------------------------

// A file in the temporary folder for the life of the test.
class DecodeTempFile {
 public:
  // Has to be built inside a running test, since current_test_info() is null outside one. The file
  // gets a folder of its own so that it can keep the exact name asked for: the material's name and
  // description are taken from it.
  DecodeTempFile(std::string_view name, const audio_bytes::Bytes& bytes) {
    // Named after the test: the tests of this file may run at once in
    // processes of their own.
    static int serial = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The serial number keeps folders apart when one test makes several files, as the loops over
    // cases do.
    folder_ = std::filesystem::temp_directory_path() / (std::string("decode_test_") + test->test_suite_name() + "_" +
                                                        test->name() + "_" + std::to_string(serial++));
    std::filesystem::create_directories(folder_);
    path_ = folder_ / std::string(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are on disk before a decoder opens the path.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~DecodeTempFile() {
    // The overload taking an error code reports failure without throwing, which matters in a
    // destructor. A folder that can't be removed is left behind and does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Two copies would both remove the same folder, the first one while the other still needed the
  // file.
  DecodeTempFile(const DecodeTempFile&) = delete;
  DecodeTempFile& operator=(const DecodeTempFile&) = delete;

  std::string path() const {
    // The path is handed over as UTF-8 bytes on every platform. char8_t text does not convert to
    // std::string by itself, so it is copied unit by unit.
    const std::u8string text = path_.u8string();
    return std::string(text.begin(), text.end());
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

// A tone of whole 16-bit values, the channels apart.
std::vector<std::int32_t> decode_tone16(std::size_t frames, std::size_t channels) {
  std::vector<std::int32_t> out(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      // Values run from -10,000 to 9,999 and fit 16 bits: frame 1 of channel 1 is 1,037 - 10,000 =
      // -8,963. The cast comes before the subtraction, which would wrap in the unsigned type of
      // the indices.
      out[f * channels + c] = static_cast<std::int32_t>((f * 37 + c * 1000) % 20'000) - 10'000;
    }
  }
  return out;
}

audio_bytes::Bytes decode_wav16(const std::vector<std::int32_t>& pcm, std::uint16_t channels, std::uint32_t rate,
                         std::initializer_list<audio_bytes::Chunk> extra = {}) {
  // The 2 is the bytes per sample and has to agree with the 2 given to int_samples below.
  std::vector<audio_bytes::Chunk> chunks{audio_bytes::wav_fmt(audio_bytes::wav_format(channels, 2, false, rate))};
  // Extra chunks go between the format and the data, so a loop chunk is met before the samples.
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  chunks.push_back(audio_bytes::wav_data(audio_bytes::int_samples(pcm, 2)));
  audio_bytes::Bytes body;
  audio_bytes::put_text(body, "WAVE");
  for (const auto& c : chunks) audio_bytes::put_all(body, audio_bytes::chunk_bytes(c, false));
  audio_bytes::Bytes out;
  audio_bytes::put_text(out, "RIFF");
  // The RIFF size counts what follows it, the WAVE tag included, so the whole file is body.size()
  // + 8 bytes.
  audio_bytes::put_le32(out, static_cast<std::uint32_t>(body.size()));
  audio_bytes::put_all(out, body);
  return out;
}

// Dereferences without checking, so a test must assert has_value() first. The reference points
// into the material and is good only as long as that lives.
const pellam::Recording& decoded_recording_of(const std::expected<pellam::Material, MaterialError>& material) {
  return *material->recording();
}

TEST(DecodeRecording, FilesAtOrBelow48kKeepTheirRateAndSamples) {
  const std::vector<std::int32_t> pcm = decode_tone16(1'000, 2);
  const DecodeTempFile file("kick.wav", decode_wav16(pcm, 2, 44'100));
  WatchedJob job;
  const auto material = pellam::decode_recording(file.path(), pellam::kLoaderLimits, 0, job);
  ASSERT_TRUE(material.has_value()) << material.error().to_text();
  const pellam::Recording& recording = decoded_recording_of(material);
  EXPECT_EQ(recording.rate, 44'100.0f);
  EXPECT_EQ(recording.channels, 2);
  ASSERT_EQ(recording.samples.size(), 2'000u);
  // Dividing a 16-bit value by 32,768 is exact in f32, so without a conversion the samples must
  // match to the bit.
  for (std::size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(recording.samples[i], static_cast<float>(pcm[i]) / 32768.0f);
  // No spare capacity may be left over, otherwise the memory really held would exceed the bytes
  // counted against the budget.
  EXPECT_EQ(recording.samples.capacity(), recording.samples.size());
  EXPECT_FALSE(recording.loop_on);
  EXPECT_FALSE(recording.root.has_value());
  EXPECT_EQ(material->name, "kick");
  EXPECT_EQ(material->description, "Imported from kick.wav (WAV, 16-bit, 44100 Hz, stereo)");
  EXPECT_EQ(material->content_hash, pellam::hash_samples(recording.samples));
  // Decoding leaves the analysis empty; a material fresh from a file carries samples, names and a
  // hash.
  EXPECT_EQ(material->analysis, nullptr);
  ASSERT_FALSE(job.progress.empty());
  // decode_stream stops at 0.95, and decode_recording reports the rest itself once the material is
  // complete.
  EXPECT_EQ(job.progress.back(), 1.0f);
}

TEST(DecodeRecording, A96kStereoFileIsHeldAt48k) {
  const DecodeTempFile file("kick.wav", decode_wav16(decode_tone16(96'000, 2), 2, 96'000));
  const auto header = pellam::probe_audio_file(file.path());
  ASSERT_TRUE(header.has_value());
  // The estimate made from the probed header, before decoding, has to equal the bytes the
  // recording takes in the end: 48,000 × 2 × 4 = 384,000.
  const auto estimate = pellam::check_material_limits(*header, pellam::kLoaderLimits, 0);
  ASSERT_TRUE(estimate.has_value());
  EXPECT_EQ(*estimate, std::optional<std::uint64_t>(384'000));

  WatchedJob job;
  const auto material = pellam::decode_recording(file.path(), pellam::kLoaderLimits, 0, job);
  ASSERT_TRUE(material.has_value()) << material.error().to_text();
  const pellam::Recording& recording = decoded_recording_of(material);
  EXPECT_EQ(recording.rate, 48'000.0f);
  EXPECT_EQ(recording.frame_count(), 48'000u);
  EXPECT_EQ(recording.samples.size() * sizeof(float), 384'000u);
  EXPECT_EQ(recording.samples.capacity(), recording.samples.size());
  EXPECT_TRUE(material->description.ends_with("96000 Hz, stereo, held at 48000 Hz)")) << material->description;
}

// 64 mono float samples, all finite and near the f32 limit: 300 bytes of
// WAV whose conversion once summed past the f32 range into inf and NaN.
TEST(DecodeRecording, SamplesNearTheF32LimitStayFiniteThroughConversion) {
  // The largest f32 is about 3.4e38, so even two of the smallest level here, 1.8e38, add up to
  // more than the type holds.
  const struct {
    std::uint32_t rate;
    float level;
  } cases[] = {{96'000, 2e38f}, {88'200, 2e38f}, {96'000, 1.8e38f}, {96'001, 3e38f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz at " << c.level);
    audio_bytes::Bytes samples;
    for (int i = 0; i < 64; ++i) audio_bytes::put_all(samples, audio_bytes::f32_samples({c.level}));
    const audio_bytes::Bytes bytes = audio_bytes::wav(audio_bytes::wav_format(1, 4, true, c.rate), samples);
    // 44 bytes of headers and 64 × 4 bytes of samples.
    ASSERT_EQ(bytes.size(), 300u);
    const DecodeTempFile file("loud.wav", bytes);
    WatchedJob job;
    const auto material = pellam::decode_recording(file.path(), pellam::kLoaderLimits, 0, job);
    ASSERT_TRUE(material.has_value()) << material.error().to_text();
    const pellam::Recording& recording = decoded_recording_of(material);
    // Half of 64, also at 96,001 Hz, where 64 × 48,000 / 96,001 is just under 32 and rounds up.
    EXPECT_EQ(recording.frame_count(), 32u);
    float loudest = 0.0f;
    for (const float sample : recording.samples) {
      ASSERT_TRUE(std::isfinite(sample));
      loudest = std::max(loudest, std::abs(sample));
    }
    // Held near the level, not silenced.
    EXPECT_GT(loudest, 0.5f * c.level);
    EXPECT_EQ(material->content_hash, pellam::hash_samples(recording.samples));
  }
}

TEST(DecodeRecording, RefusalsCarryTheirReasons) {
  // A stereo 16-bit frame needs 4 bytes and the data chunk has 3, so the file opens normally but
  // yields no frame.
  auto no_whole_frame = audio_bytes::riff(
      {audio_bytes::wav_fmt(audio_bytes::wav_format(2, 2)), audio_bytes::wav_data(audio_bytes::Bytes{1, 2, 3})});
  const struct {
    const char* what;
    audio_bytes::Bytes bytes;
    MaterialError refusal;
  } cases[] = {
      // The reader refuses a rate of 0 itself.
      {"rate 0", decode_wav16(decode_tone16(10, 1), 1, 0), MaterialError::unreadable("sample rate 0")},
      {"rate 800000", decode_wav16(decode_tone16(10, 1), 1, 800'000), rate_refusal(800'000)},
      // 601 frames at 1 Hz: stated, so refused before decoding.
      {"601 s", decode_wav16(decode_tone16(601, 1), 1, 1), MaterialError{MaterialError::Duration{601.0, 600.0f}}},
      {"no whole frame", no_whole_frame, MaterialError::unreadable("the file holds no audio")},
  };
  for (const auto& c : cases) {
    const DecodeTempFile file("refused.wav", c.bytes);
    WatchedJob job;
    const auto material = pellam::decode_recording(file.path(), pellam::kLoaderLimits, 0, job);
    ASSERT_FALSE(material.has_value()) << c.what;
    EXPECT_EQ(material.error(), c.refusal) << c.what << ": " << material.error().to_text();
    WatchedJob hash_job;
    // Hashing a file must refuse for the same reasons as decoding it, so the two can't disagree
    // about which files are usable.
    const auto hash = pellam::hash_audio_file(file.path(), pellam::kLoaderLimits, hash_job);
    ASSERT_FALSE(hash.has_value()) << c.what;
    EXPECT_EQ(hash.error(), c.refusal) << c.what;
  }
  WatchedJob job;
  const auto missing = pellam::decode_recording("/nonexistent folder/x.wav", pellam::kLoaderLimits, 0, job);
  ASSERT_FALSE(missing.has_value());
  const auto* unreadable = std::get_if<MaterialError::Unreadable>(&missing.error().value);
  ASSERT_NE(unreadable, nullptr);
  // Only the start is compared, because the text after the path comes from the system and differs
  // between platforms.
  EXPECT_TRUE(unreadable->message.starts_with("/nonexistent folder/x.wav: ")) << unreadable->message;
}

TEST(DecodeRecording, TheBudgetCountsTheBytesAlreadyInUse) {
  const DecodeTempFile file("kick.wav", decode_wav16(decode_tone16(96'000, 2), 2, 96'000));
  constexpr std::uint64_t kBudget = 268'435'456;
  WatchedJob job;
  // The bytes in use plus the 384,000 held bytes meet the budget exactly, which is still allowed.
  // The same job serves both calls, as it never cancels.
  EXPECT_TRUE(pellam::decode_recording(file.path(), pellam::kLoaderLimits, kBudget - 384'000, job).has_value());
  const auto over = pellam::decode_recording(file.path(), pellam::kLoaderLimits, kBudget - 383'999, job);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), (MaterialError{MaterialError::Size{kBudget + 1, 384'000, kBudget}}));
}

TEST(DecodeRecording, LoopsAreScaledToTheHeldRate) {
  // The file's loop end is the last frame played, while the held end is one past it. So 1,000 to
  // 2,999 at 96 kHz becomes 1,000 / 2 = 500 and (2,999 + 1) / 2 = 1,500. In the third row both
  // ends round to 501, which leaves an empty loop, and the loop is turned off. In the fourth,
  // 100,000 / 2 = 50,000 is cut to the 2,000 frames held.
  const struct {
    std::uint32_t rate;
    std::uint32_t start, end_inclusive;
    bool loop_on;
    std::uint32_t held_start, held_end;
  } cases[] = {
      {96'000, 1'000, 2'999, true, 500, 1'500},
      {44'100, 1'000, 2'999, true, 1'000, 3'000},
      {96'000, 1'001, 1'001, false, 501, 501},      // 500.5 and 501: halves away from zero
      {96'000, 0, 99'999, true, 0, 2'000},          // the end past the data stops at the last frame
      {88'200, 3, 4, true, 2, 3},                   // 1.5 becomes 2, 2.5 becomes 3
  };
  for (const auto& c : cases) {
    const DecodeTempFile file("loop.wav", decode_wav16(decode_tone16(4'000, 1), 1, c.rate,
                                          {audio_bytes::wav_smpl(60, 0, {{c.start, c.end_inclusive}})}));
    WatchedJob job;
    const auto material = pellam::decode_recording(file.path(), pellam::kLoaderLimits, 0, job);
    ASSERT_TRUE(material.has_value()) << material.error().to_text();
    const pellam::Recording& recording = decoded_recording_of(material);
    EXPECT_EQ(recording.loop_on, c.loop_on) << c.rate << " " << c.start;
    // The positions are compared only for a loop that is on; this test promises nothing about them
    // otherwise.
    if (c.loop_on) {
      EXPECT_EQ(recording.loop_start, c.held_start) << c.rate << " " << c.start;
      EXPECT_EQ(recording.loop_end, c.held_end) << c.rate << " " << c.start;
    }
    // The root note comes through even when the loop of the same chunk is dropped.
    EXPECT_EQ(recording.root, std::optional<float>(60.0f));
  }
}

TEST(DecodeRecording, CancellationAfterTheStreamLeavesNothing) {
  const DecodeTempFile file("kick.wav", decode_wav16(decode_tone16(1'000, 1), 1, 44'100));
  // Asked before the one block, before the end, then once more after it.
  WatchedJob job(2);
  const auto material = pellam::decode_recording(file.path(), pellam::kLoaderLimits, 0, job);
  ASSERT_FALSE(material.has_value());
  EXPECT_EQ(material.error(), MaterialError::cancelled());
  EXPECT_EQ(job.asks, 3u);
  // A cancelled job must not have been told 1.0, which would read as finished. The empty check
  // comes first because back() on an empty vector is undefined.
  EXPECT_TRUE(job.progress.empty() || job.progress.back() < 1.0f);
}


// A FLAC stream of silence at 100 Hz in one block, stating its length or
// not.
audio_bytes::Bytes silent_flac(std::size_t frames, bool state_total, std::optional<std::uint64_t> total = std::nullopt,
                               std::uint32_t channels = 1, std::uint32_t rate = 100) {
  pellam::test::FlacStreamSpec spec;
  spec.sample_rate = rate;
  spec.channels = channels;
  spec.state_total = state_total;
  spec.total = total;
  pellam::test::FlacFrameSpec frame;
  frame.channels.assign(channels, std::vector<std::int64_t>(frames, 0));
  pellam::test::FlacSubframeSpec constant;
  // A constant subframe stores one value for the whole block, so the file stays tiny however many
  // frames it has.
  constant.kind = pellam::test::FlacSubframeSpec::Kind::Constant;
  frame.subframes.assign(channels, constant);
  spec.frames.push_back(std::move(frame));
  return pellam::test::write_flac(spec);
}

TEST(DecodeRecording, A601SecondFlacIsRefusedStatedOrNot) {
  for (const bool stated : {true, false}) {
    // 60,100 frames at 100 Hz are 601 s and still fit one FLAC block. Without a stated length,
    // that block has to be decoded before the limit can be passed, which costs one question.
    const DecodeTempFile file("long.flac", silent_flac(60'100, stated));
    const auto header = pellam::probe_audio_file(file.path());
    ASSERT_TRUE(header.has_value()) << header.error();
    EXPECT_EQ(header->frames.has_value(), stated);
    WatchedJob job;
    const auto material = pellam::decode_recording(file.path(), pellam::kLoaderLimits, 0, job);
    ASSERT_FALSE(material.has_value());
    EXPECT_EQ(material.error(), (MaterialError{MaterialError::Duration{601.0, 600.0f}}));
    // 601 / 60 is 10.02, shown with one decimal, so the text reads 10.0 although the limit is
    // exceeded.
    EXPECT_EQ(material.error().to_text(), "10.0 minutes is over the 10 minute limit");
    // Refused before decoding when stated: the first question is never asked.
    EXPECT_EQ(job.asks, stated ? 0u : 1u);
  }
}

// The same 16-bit samples, however they are stored, make one material.
std::vector<audio_bytes::Bytes> one_content_in_each_container(const std::vector<std::int32_t>& pcm,
                                                              std::uint32_t rate) {
  using namespace audio_bytes;
  // The three AIFF forms differ in how they store the same numbers: NONE and the one without a
  // compression type are big-endian, sowt is little-endian. The last argument of int_samples has
  // to match, or the bytes would decode to other values.
  AiffCommon big;
  big.channels = 2;
  big.rate = extended80(rate);
  big.compression = "NONE";
  AiffCommon little = big;
  little.compression = "sowt";
  AiffCommon plain = big;
  plain.compression.reset();
  return {decode_wav16(pcm, 2, rate), pellam::test::flac_from_interleaved(pcm, 2, 16, rate),
          aiff(big, int_samples(std::span<const std::int32_t>(pcm), 2, true)),
          aiff(little, int_samples(std::span<const std::int32_t>(pcm), 2, false)),
          aiff(plain, int_samples(std::span<const std::int32_t>(pcm), 2, true))};
}

TEST(DecodeRecording, OneContentOneHash) {
  for (const std::uint32_t rate : {44'100u, 96'000u}) {
    // 70,000 frames are more than one block of 65,536, so the hash is also tested across a block
    // border. The 96 kHz round adds the conversion.
    const std::vector<std::int32_t> pcm = decode_tone16(70'000, 2);
    std::optional<pellam::MaterialHash> first;
    for (const audio_bytes::Bytes& bytes : one_content_in_each_container(pcm, rate)) {
      // The suffix says nothing about the format, so the container has to be recognised from the
      // bytes.
      const DecodeTempFile file("content.bin", bytes);
      WatchedJob job;
      const auto material = pellam::decode_recording(file.path(), pellam::kLoaderLimits, 0, job);
      ASSERT_TRUE(material.has_value()) << material.error().to_text();
      EXPECT_EQ(material->content_hash, pellam::hash_samples(material->recording()->samples));
      // The streamed hash must equal the one over the finished recording; a caller can then look
      // for a known file by its content without keeping its samples.
      const auto streamed = pellam::hash_audio_file(file.path(), pellam::kLoaderLimits, job);
      ASSERT_TRUE(streamed.has_value()) << streamed.error().to_text();
      EXPECT_EQ(*streamed, material->content_hash) << rate;
      if (!first) first = material->content_hash;
      EXPECT_EQ(material->content_hash, *first) << rate;
    }
  }
}

// Headers that claim gigabytes over a few bytes of data: what a decode holds
// is bounded by the data, whatever the limits allow.
void expect_small_heap(const std::string& what, const audio_bytes::Bytes& bytes) {
  constexpr std::size_t kBound = 4u << 20;
  const DecodeTempFile file("claims.bin", bytes);
  // The wide limits matter most here, since they let claims through that the loader's limits would
  // refuse before any buffer is made.
  for (const MaterialLimits& limits : {pellam::kLoaderLimits, kNoDecodeLimits}) {
    std::size_t largest = 0;
    std::size_t peak = 0;
    {
      WatchedJob job;
      // Declared after the job and closed before the expectations below, so that the count covers
      // little besides the decode and the hash.
      engine::test::CountedHeapCalls heap;
      const auto material = pellam::decode_recording(file.path(), limits, 0, job);
      const auto hash = pellam::hash_audio_file(file.path(), limits, job);
      largest = heap.largest_request();
      peak = heap.peak_bytes();
      if (material) {
        EXPECT_LE(material->recording()->samples.size(), bytes.size()) << what;
      }
    }
    EXPECT_LT(largest, kBound) << what;
    EXPECT_LT(peak, kBound) << what;
  }
}

TEST(DecodeRecording, StatedSizesAreClaimsNotData) {
  using namespace audio_bytes;
  // The span refers to a temporary vector, which lives until the end of this statement, and
  // int_samples has returned its own bytes by then.
  const Bytes samples = int_samples(std::span<const std::int32_t>(decode_tone16(16, 2)), 2);
  expect_small_heap("WAV data of 0xFFFFFFF0 bytes",
                    riff({wav_fmt(wav_format(2, 2)), wav_data(samples, 0xFFFF'FFF0u)}));
  AiffCommon common;
  common.channels = 2;
  common.frames = 4'000'000'000u;
  expect_small_heap("AIFF of 4 billion frames", form("AIFF", {aiff_comm(common), aiff_ssnd(samples)}));
  // 2^36 - 1 is the largest total that the 36-bit field of a FLAC header can state.
  expect_small_heap("FLAC of 2^36 - 1 frames", silent_flac(16, true, (std::uint64_t{1} << 36) - 1, 2, 44'100));
  // Lies within both loader limits: exactly 600 s, and 26,460,000 × 2 × 4 = 211,680,000 bytes. The
  // decode therefore goes ahead under either set of limits, and a buffer sized from the claim
  // would break the bound.
  expect_small_heap("FLAC of ten minutes", silent_flac(16, true, 600 * 44'100, 2, 44'100));
}

TEST(DecodeNames, TheStemNamesTheMaterial) {
  // Only the last suffix is cut, so archive.tar.flac keeps its .tar. Paths without a file name of
  // their own fall back to Material. A byte that is not valid UTF-8 becomes the replacement
  // character U+FFFD, which is EF BF BD in UTF-8, so the name is valid text.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"kick.wav", "kick"},
      {"/samples/Grand Piano C4.aiff", "Grand Piano C4"},
      {"loops/archive.tar.flac", "archive.tar"},
      {"no_suffix", "no_suffix"},
      {"folder/", "Material"},
      {"", "Material"},
      {"..", "Material"},
      {"snare\xFF.wav", "snare\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(pellam::material_name_of_path(c.path), c.name) << c.path;
}

TEST(DecodeNames, TheDescriptionSaysWhereTheSamplesCameFrom) {
  AudioHeader kick = stated_header(96'000, 2, 96'000);
  kick.bits = 24;
  AudioHeader pad = stated_header(44'100, 1, 10);
  pad.container = ContainerKind::Aiff;
  AudioHeader air = stated_header(48'000, 2, 10);
  air.bits = 32;
  air.is_float = true;
  AudioHeader bell = stated_header(88'200, 1, 10);
  bell.container = ContainerKind::Flac;
  // The held rate is mentioned only where it differs from the file's, so 48,000 and 44,100 Hz
  // files end after the channels. An empty path is not replaced by a fallback here, unlike in
  // material_name_of_path, and leaves two spaces in a row.
  const struct {
    const char* path;
    AudioHeader header;
    const char* text;
  } cases[] = {
      {"/drums/kick.wav", kick, "Imported from kick.wav (WAV, 24-bit, 96000 Hz, stereo, held at 48000 Hz)"},
      {"pad.aif", pad, "Imported from pad.aif (AIFF, 16-bit, 44100 Hz, mono)"},
      {"air.wav", air, "Imported from air.wav (WAV, 32-bit float, 48000 Hz, stereo)"},
      {"bell.flac", bell, "Imported from bell.flac (FLAC, 16-bit, 88200 Hz, mono, held at 44100 Hz)"},
      {"", pad, "Imported from  (AIFF, 16-bit, 44100 Hz, mono)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pellam::describe_recording(c.path, c.header, pellam::decoded_rate(c.header.sample_rate)), c.text);
  }
}

}  // namespace
