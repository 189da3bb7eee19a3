/*
 * Checks FLAC decoding by building streams in memory with write_flac, decoding them, and comparing
 * the samples or the exact error text with what the writer was given. FlacTestBytes serves the
 * bytes, and flac_decode_all drives a FlacDecoder from open through repeated next_block calls
 * until an error or an empty block. The later tests go through open_flac_reader instead, which
 * yields interleaved floats and puts "FLAC: " before the decoder's messages. Frame errors name the
 * first sample of the failing frame, so the expected texts depend on the block sizes chosen in
 * each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/pellam/pellam-material/flac.h"
#include "engine/pellam/pellam-material/flac_decoder.h"
#include "engine/pellam/pellam-material/tests/flac_writer.h"

namespace pellam {
namespace {

using test::FlacAssignment;
using test::kFlacEscape;
using test::FlacFrameSpec;
using test::FlacStreamSpec;
using test::FlacSubframeSpec;
using test::write_flac;

// Bytes in memory, with reads of at most `chunk` bytes so buffer refills
// land inside headers and residuals.
class FlacTestBytes final : public ByteSource {
 public:
  // With the default of SIZE_MAX the chunk never limits a read; only the output size and the
  // remaining bytes do.
  explicit FlacTestBytes(std::vector<std::uint8_t> bytes, std::size_t chunk = SIZE_MAX)
      : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::expected<void, std::string> seek(std::uint64_t offset) override {
    // An offset past the end is accepted here and shows up later as a read of 0 bytes.
    at_ = offset;
    return {};
  }
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    // Besides reporting the end, this keeps the unsigned subtraction below from wrapping when a
    // seek went past the end.
    if (at_ >= bytes_.size()) return 0;
    const std::size_t n = std::min({out.size(), chunk_, static_cast<std::size_t>(bytes_.size() - at_)});
    std::memcpy(out.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t chunk_;
  std::uint64_t at_ = 0;
};

// Result of one full decode. Samples decoded before a failure stay in channels, so a test can
// check both the error and how far decoding got.
struct DecodedFlac {
  FlacStreamInfo info;
  std::vector<std::vector<std::int64_t>> channels;
  std::string error;  // empty: the stream ended cleanly
  // A vector keeps its capacity when it is resized down, so the maximum taken over the reused
  // block shows the largest allocation the decoder asked for.
  std::size_t largest_block_capacity = 0;
};

// Decodes to the end or to the first error, gathering the blocks into one list per channel. It
// never asserts, so tests of failing streams can use it too.
DecodedFlac flac_decode_all(std::vector<std::uint8_t> bytes, std::size_t chunk = SIZE_MAX) {
  DecodedFlac out;
  FlacDecoder decoder(std::make_unique<FlacTestBytes>(std::move(bytes), chunk));
  auto info = decoder.open();
  if (!info) {
    // When opening fails, channels stays empty, so callers must not index it before they know that
    // the stream opened.
    out.error = info.error();
    return out;
  }
  out.info = *info;
  out.channels.resize(info->channels);
  std::vector<std::int32_t> block;
  // An error and the end are different results: the end is a successful block of 0 frames.
  for (;;) {
    auto b = decoder.next_block(block);
    if (!b) {
      out.error = b.error();
      return out;
    }
    // Taken before the end test, so memory reserved by the final, empty call counts as well.
    out.largest_block_capacity = std::max(out.largest_block_capacity, block.capacity());
    if (b->frames == 0) return out;
    // The block is planar: with 2 channels of 1024 frames, channel 0 is at 0 to 1023 and channel 1
    // at 1024 to 2047.
    for (std::uint32_t c = 0; c < b->channels; ++c)
      out.channels[c].insert(out.channels[c].end(), block.begin() + static_cast<std::ptrdiff_t>(c * b->frames),
                             block.begin() + static_cast<std::ptrdiff_t>((c + 1) * b->frames));
  }
}

// Joins the frames of a spec per channel, which is the expected output of flac_decode_all. A frame
// may not have more channels than the spec states, since the outer list is sized from the spec.
std::vector<std::vector<std::int64_t>> flac_written_channels(const FlacStreamSpec& spec) {
  std::vector<std::vector<std::int64_t>> all(spec.channels);
  for (const auto& f : spec.frames)
    for (std::size_t c = 0; c < f.channels.size(); ++c)
      all[c].insert(all[c].end(), f.channels[c].begin(), f.channels[c].end());
  return all;
}

TEST(FlacDecoder, EachFeatureDecodesToTheWrittenIntegers) {
  for (const auto& [name, spec] : test::flac_feature_streams()) {
    SCOPED_TRACE(name);
    const auto bytes = write_flac(spec);
    // Whole, and read a few bytes at a time so every refill path is taken.
    for (std::size_t chunk : {SIZE_MAX, std::size_t{7}}) {
      const DecodedFlac d = flac_decode_all(bytes, chunk);
      // Fatal on purpose of the checks below: after an error, info and channels may be incomplete
      // and comparing them would only add noise.
      ASSERT_EQ(d.error, "");
      EXPECT_EQ(d.info.channels, spec.channels);
      EXPECT_EQ(d.info.bits, spec.bits);
      EXPECT_EQ(d.info.sample_rate, spec.sample_rate);
      // Comparing inside EXPECT_TRUE keeps a failure from printing the sample lists themselves.
      EXPECT_TRUE(d.channels == flac_written_channels(spec));
    }
  }
}

// Stereo stream shared by the tests that damage or cut bytes. Its frames begin at samples 0, 1024
// and 2048, and the middle one is mid/side. When given, starts receives four offsets: the three
// frames and the stream's length. The comment and padding blocks put metadata between the stream
// information and the first frame.
std::vector<std::uint8_t> flac_three_frame_stream(std::vector<std::size_t>* starts = nullptr, bool state_total = true) {
  FlacStreamSpec spec;
  spec.channels = 2;
  spec.bits = 16;
  spec.state_total = state_total;
  spec.comment = true;
  spec.padding = true;
  FlacSubframeSpec sf;
  sf.kind = FlacSubframeSpec::Kind::Fixed;
  sf.order = 2;
  // Four partitions of 256 samples; the first holds 254 residuals because two samples are stored
  // as they are.
  sf.partition_order = 2;
  for (std::uint32_t i = 0; i < 3; ++i) {
    FlacFrameSpec f;
    // The seeds i and i + 9 give each channel of each frame its own noise.
    f.channels = {test::flac_test_signal(1024, 16, i), test::flac_test_signal(1024, 16, i + 9)};
    f.assignment = i == 1 ? FlacAssignment::MidSide : FlacAssignment::Independent;
    f.subframes.assign(2, sf);
    spec.frames.push_back(f);
  }
  return write_flac(spec, starts);
}

// Goes through each byte from the first frame to the end of the stream, headers and CRC fields
// included. Metadata bytes are left out, since they carry no frame to name.
TEST(FlacDecoder, EveryFlippedFrameByteFailsNamingItsFrame) {
  std::vector<std::size_t> starts;
  const auto good = flac_three_frame_stream(&starts);
  for (std::size_t at = starts.front(); at < good.size(); ++at) {
    // upper_bound finds the first start beyond this byte, and one less is the frame that contains
    // it. A byte exactly at starts[1] gives index 2 and so frame 1. The final entry, the stream's
    // length, is above every tested position, so the result is at most 2.
    const std::size_t frame = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
    // The lowest bit, the highest bit, and all eight bits of the byte.
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      auto bytes = good;
      bytes[at] ^= flip;
      const DecodedFlac d = flac_decode_all(bytes);
      // rfind with position 0 can match only at the start of the string, so this is a prefix test;
      // the fault after the prefix depends on which field was hit.
      ASSERT_EQ(d.error.rfind("frame at sample " + std::to_string(frame * 1024) + ": ", 0), 0)
          << "byte " << at << " flip " << int{flip} << ": " << d.error;
      // Nothing from the damaged frame may have been handed out, only samples of the frames before
      // it.
      EXPECT_LE(d.channels[0].size(), frame * 1024);
    }
  }
}

// Tries every prefix of the stream, from no bytes to all of them, with and without a stated total.
TEST(FlacDecoder, AStreamCutBetweenFramesEndsCleanlyAndInsideOneFails) {
  for (bool state_total : {true, false}) {
    std::vector<std::size_t> starts;
    const auto good = flac_three_frame_stream(&starts, state_total);
    for (std::size_t cut = 0; cut <= good.size(); ++cut) {
      const DecodedFlac d = flac_decode_all(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
      // The full length is also an entry in starts, so the uncut stream counts as a boundary.
      const auto boundary = std::find(starts.begin(), starts.end(), cut);
      // The metadata is incomplete here, so opening has to fail; which message appears depends on
      // the cut and is not checked.
      if (cut < starts.front()) {
        EXPECT_NE(d.error, "") << cut;
      } else if (boundary != starts.end()) {
        // This holds even when the header states 3072 samples: a stream cut after one frame ends
        // without an error and yields 1024.
        EXPECT_EQ(d.error, "") << cut;
        EXPECT_EQ(d.channels[0].size(), static_cast<std::size_t>(boundary - starts.begin()) * 1024) << cut;
      } else {
        // The same lookup as for flipped bytes. No boundary reaches this branch, so the cut lies
        // strictly inside the frame found.
        const std::size_t frame = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), cut) - starts.begin()) - 1;
        EXPECT_EQ(d.error.rfind("frame at sample " + std::to_string(frame * 1024) + ": ", 0), 0) << cut << " " << d.error;
      }
    }
  }
}

// Streams whose CRCs hold but whose content is corrupt or unlike the
// stream information.
TEST(FlacDecoder, CorruptContentFailsWithItsFault) {
  // One fault: spoil changes a valid spec before it is written, and error is the complete message
  // expected. The spoilers capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*spoil)(FlacStreamSpec&);
    const char* error;
    // Only the side-sample case raises this; the signal itself stays within 16 bits either way.
    std::uint32_t bits = 16;
  };
  const Case cases[] = {
      // A side of 32-bit audio that a predictor drives far past 33 bits
      // (and past 64 bits, where the sums must wrap, not overflow).
      {"side beyond 33 bits",
       [](FlacStreamSpec& s) {
         // Left/side makes subframe 1 the side channel, coded one bit wider than the audio. Of its
         // 256 samples 4 are stored directly, which leaves 252 residuals. An escape partition
         // stores 2^29 in 31 bits, the widest its 5-bit width field can state.
         auto& f = s.frames[0];
         f.assignment = FlacAssignment::LeftSide;
         f.subframes[1].order = 4;
         f.subframes[1].params = {kFlacEscape};
         f.subframes[1].residuals.assign(252, std::int64_t{1} << 29);
       },
       "frame at sample 0: a side sample beyond 33 bits", 32},
      {"bad CRC-8", [](FlacStreamSpec& s) { s.frames[1].bad_crc8 = true; }, "frame at sample 256: CRC-8 mismatch"},
      {"bad CRC-16", [](FlacStreamSpec& s) { s.frames[1].bad_crc16 = true; }, "frame at sample 256: CRC-16 mismatch"},
      {"reserved block-size code", [](FlacStreamSpec& s) { s.frames[0].size_code = 0; },
       "frame at sample 0: a reserved block-size code"},
      {"invalid rate code", [](FlacStreamSpec& s) { s.frames[0].rate_code = 15; },
       "frame at sample 0: an invalid sample-rate code"},
      {"reserved channel assignment", [](FlacStreamSpec& s) { s.frames[1].channel_code = 11; },
       "frame at sample 256: a reserved channel assignment 11"},
      {"reserved bit-depth code", [](FlacStreamSpec& s) { s.frames[0].bits_code = 3; },
       "frame at sample 0: a reserved bit-depth code"},
      {"reserved header bit", [](FlacStreamSpec& s) { s.frames[0].reserved_bit = true; },
       "frame at sample 0: a reserved header bit is set"},
      {"channels unlike the stream", [](FlacStreamSpec& s) { s.frames[1].channel_code = 0; },
       "frame at sample 256: 1 channels unlike the stream's 2"},
      {"bits unlike the stream", [](FlacStreamSpec& s) { s.frames[1].bits_code = 6; },
       "frame at sample 256: 24 bits unlike the stream's 16"},
      {"rate unlike the stream", [](FlacStreamSpec& s) { s.frames[1].frame_rate = 48000; },
       "frame at sample 256: sample rate 48000 unlike the stream's 44100"},
      {"block above the stated maximum", [](FlacStreamSpec& s) { s.max_block = 255; },
       "frame at sample 0: a block of 256 samples, above the stream's maximum of 255"},
      {"frame number out of order", [](FlacStreamSpec& s) { s.frames[1].number = 2; },
       "frame at sample 256: stated as frame 2"},
      {"past the stated total", [](FlacStreamSpec& s) { s.total = 300; },
       "frame at sample 256: 256 samples run past the stated total of 300"},
      {"order above the block",
       [](FlacStreamSpec& s) {
         // Only the type field claims order 4, as 8 + 4. The spec's order stays 1, so the writer
         // can still build a subframe from three samples.
         s.frames[1].channels = {{1, 2, 3}, {4, 5, 6}};
         s.frames[1].subframes[0].type_code = 12;  // fixed order 4 over 3 samples
       },
       "frame at sample 256: predictor order 4 does not fit a block of 3"},
      {"order above the first partition",
       [](FlacStreamSpec& s) {
         // 256 samples in 16 partitions leave 16 in each, fewer than the 20 that the predictor
         // takes from the first. Zero coefficients make each residual equal to its sample, so only
         // the layout is at fault.
         s.frames[0].subframes[0].kind = FlacSubframeSpec::Kind::Lpc;
         s.frames[0].subframes[0].order = 20;
         s.frames[0].subframes[0].precision = 12;
         s.frames[0].subframes[0].coefs.assign(20, 0);
         s.frames[0].subframes[0].partition_order = 4;
       },
       "frame at sample 0: predictor order 20 does not fit partitions of 16 samples"},
      {"partition order not dividing the block",
       [](FlacStreamSpec& s) {
         // 255 is odd and cannot be halved. This frame follows two of 256, hence sample 512 in the
         // message.
         s.frames[2].subframes[1].partition_order = 1;  // the last block has 255 samples
       },
       "frame at sample 512: partition order 1 does not divide a block of 255"},
      {"reserved subframe type", [](FlacStreamSpec& s) { s.frames[0].subframes[1].type_code = 2; },
       "frame at sample 0: a reserved subframe type 2"},
      {"reserved residual method", [](FlacStreamSpec& s) { s.frames[0].subframes[0].residual_method = 2; },
       "frame at sample 0: a reserved residual coding method"},
      {"invalid coefficient precision",
       [](FlacStreamSpec& s) {
         // A working second-difference predictor, so the precision code is the only thing wrong
         // with it.
         auto& sf = s.frames[1].subframes[0];
         sf.kind = FlacSubframeSpec::Kind::Lpc;
         sf.order = 2;
         sf.precision = 15;
         sf.coefs = {2, -1};
         sf.invalid_precision = true;
       },
       "frame at sample 256: an invalid coefficient precision"},
      {"negative shift",
       [](FlacStreamSpec& s) {
         // Four bits hold -8 to 7, enough for both coefficients, which leaves the shift as the
         // only fault.
         auto& sf = s.frames[1].subframes[0];
         sf.kind = FlacSubframeSpec::Kind::Lpc;
         sf.order = 2;
         sf.precision = 4;
         sf.shift = -1;
         sf.coefs = {2, -1};
       },
       "frame at sample 256: a negative prediction shift"},
  };
  // Each case starts from the same valid stereo stream with fixed order 1 and frames at samples 0,
  // 256 and 512.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlacStreamSpec spec;
    spec.channels = 2;
    spec.bits = c.bits;
    FlacSubframeSpec sf;
    sf.kind = FlacSubframeSpec::Kind::Fixed;
    sf.order = 1;
    for (std::size_t n : {256, 256, 255}) {
      FlacFrameSpec f;
      f.channels = {test::flac_test_signal(n, 16, 1), test::flac_test_signal(n, 16, 2)};
      f.subframes.assign(2, sf);
      spec.frames.push_back(f);
    }
    // Spoilers index into frames, so this must come after the loop that fills them and before the
    // writing that computes the CRCs.
    c.spoil(spec);
    EXPECT_EQ(flac_decode_all(write_flac(spec)).error, c.error);
  }
}

// Puts the same foreign bytes after the last frame and between two frames.
TEST(FlacDecoder, BytesAfterAFrameThatAreNoFrameAreLostSyncUnlessTheTotalIsReached) {
  std::vector<std::size_t> starts;
  auto stated = flac_three_frame_stream(&starts, true);
  auto unstated = flac_three_frame_stream(nullptr, false);
  // These bytes do not begin with 0xFF, so they cannot be taken for a frame's sync code.
  const std::vector<std::uint8_t> tag = {'T', 'A', 'G', 0, 0, 0};
  // A tag behind the last frame of a stream with a total is never read.
  auto bytes = stated;
  bytes.insert(bytes.end(), tag.begin(), tag.end());
  EXPECT_EQ(flac_decode_all(bytes).error, "");
  bytes = unstated;
  bytes.insert(bytes.end(), tag.begin(), tag.end());
  // Without a total the decoder has to look for another frame after 3 × 1024 samples, and it finds
  // the tag there.
  EXPECT_EQ(flac_decode_all(bytes).error, "frame at sample 3072: lost sync");
  bytes = stated;
  // Only 1024 of the stated 3072 samples are decoded at this point, so the total does not end the
  // stream.
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(starts[1]), tag.begin(), tag.end());
  EXPECT_EQ(flac_decode_all(bytes).error, "frame at sample 1024: lost sync");
}

// Damages the metadata at fixed offsets: the marker takes bytes 0 to 3, the first block header 4
// to 7, its 34-byte body 8 to 41, and the next block header starts at 42.
TEST(FlacDecoder, OpeningFailuresAreNamed) {
  auto good = flac_three_frame_stream();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  auto no_info = good;
  // Byte 4 holds the last-block flag and the 7-bit block type.
  no_info[4] = 0x01;  // the first block is padding
  auto long_info = good;
  // Byte 7 is the low byte of the 24-bit block length, which was 34.
  long_info[7] = 35;
  auto bad_type = good;
  bad_type[4 + 4 + 34] = 0x7F;  // the block after the stream information
  auto past_end = good;
  // This is the top byte of the next block's length, so the block claims more than 8 million
  // bytes.
  past_end[4 + 4 + 34 + 1] = 0x7F;
  // The cut case keeps 20 bytes: the marker, the block header and 12 of the 34 body bytes.
  const Case cases[] = {
      {"no marker", {'f', 'L', 'a', 'X', 0, 0}, "no fLaC marker"},
      {"empty", {}, "no fLaC marker"},
      {"marker alone", {'f', 'L', 'a', 'C'}, "the stream ends inside the metadata"},
      {"cut stream information", std::vector<std::uint8_t>(good.begin(), good.begin() + 20),
       "the stream ends inside the metadata"},
      {"no stream information", no_info, "the stream information block is missing"},
      {"stream information of 35 bytes", long_info, "a stream information block of 35 bytes"},
      {"invalid block type", bad_type, "an invalid metadata block type"},
      {"block past the end", past_end, "a metadata block runs past the end of the stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flac_decode_all(c.bytes).error, c.error);
  }
}

// A tiny file may state any length; nothing is sized by it.
TEST(FlacDecoder, AHugeStatedTotalSizesNothing) {
  // The first total is the largest the 36-bit field can hold; the second is a plausible ten
  // minutes of audio, 26460000 samples.
  for (std::uint64_t total : {(std::uint64_t{1} << 36) - 1, std::uint64_t{600} * 44100}) {
    FlacStreamSpec spec;
    spec.total = total;
    FlacFrameSpec f;
    f.channels = {test::flac_test_signal(100, 16, 3)};
    spec.frames.push_back(f);
    const auto bytes = write_flac(spec);
    // Makes sure the file really is tiny: 100 verbatim 16-bit samples take 200 bytes, and the
    // metadata and frame fields add little.
    ASSERT_LT(bytes.size(), 300u);
    const DecodedFlac d = flac_decode_all(bytes);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.info.total_samples, total);
    EXPECT_EQ(d.channels[0].size(), 100u);
    EXPECT_LE(d.largest_block_capacity, 100u);

    auto reader = open_flac_reader(std::make_unique<FlacTestBytes>(bytes), bytes.size());
    ASSERT_TRUE(reader.has_value()) << reader.error();
    // The reader passes on the stated total even though the reads below yield only 100 frames, so
    // callers cannot take header().frames as a count of what will arrive.
    EXPECT_EQ((*reader)->header().frames, total);
    std::vector<float> out;
    // Comparing an expected with a number also fails if it holds an error, so no separate
    // has_value check is needed.
    EXPECT_EQ((*reader)->read_frames(out, 1 << 20), 100u);
    EXPECT_EQ((*reader)->read_frames(out, 1 << 20), 0u);
  }
}

// Copies the bytes into the reader, so one test can open the same stream several times.
std::expected<std::unique_ptr<AudioReader>, std::string> flac_reader_of(const std::vector<std::uint8_t>& bytes) {
  return open_flac_reader(std::make_unique<FlacTestBytes>(bytes), bytes.size());
}

// Covers mono with a total and stereo without one, and then checks that the size of the reads does
// not change the samples.
TEST(FlacStreamReader, HeaderComesFromTheStreamInformation) {
  struct Case {
    bool state_total;
    std::uint32_t channels;
  };
  for (const Case c : {Case{true, 1}, Case{false, 2}}) {
    FlacStreamSpec spec;
    spec.channels = c.channels;
    spec.bits = 24;
    spec.sample_rate = 96000;
    spec.state_total = c.state_total;
    FlacFrameSpec f;
    for (std::uint32_t ch = 0; ch < c.channels; ++ch) f.channels.push_back(test::flac_test_signal(500, 24, ch));
    // The same frame twice makes 1000 sample frames with a block boundary at 500.
    spec.frames = {f, f};
    const auto bytes = write_flac(spec);
    auto reader = flac_reader_of(bytes);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    const AudioHeader& h = (*reader)->header();
    EXPECT_EQ(h.frames, c.state_total ? std::optional<std::uint64_t>(1000) : std::nullopt);
    EXPECT_EQ(h.root, std::nullopt);
    EXPECT_EQ(h.loop, std::nullopt);
    EXPECT_EQ(h.file_length, bytes.size());
    EXPECT_EQ(h.sample_rate, 96000u);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.bits, 24u);
    EXPECT_FALSE(h.is_float);
    EXPECT_EQ(h.container, ContainerKind::Flac);
    // Read in odd pieces to the end: the same samples as in one go.
    std::vector<float> pieces;
    std::size_t got = 0;
    // After 1 and 3 frames, the request for 700 reaches across the boundary at 500. The 0 checks
    // that an empty request is accepted in the middle of the stream.
    const std::size_t wants[] = {1, 3, 700, 0, 499, 7};
    for (std::size_t i = 0;; ++i) {
      const std::size_t want = wants[i % 6];
      auto n = (*reader)->read_frames(pieces, want);
      ASSERT_TRUE(n.has_value());
      // A result of 0 means the end only when something was asked for; the request for 0 frames
      // must not stop the loop.
      if (*n == 0 && want != 0) break;
      got += *n;
    }
    EXPECT_EQ(got, 1000u);
    auto whole = flac_reader_of(bytes);
    std::vector<float> all;
    EXPECT_EQ((*whole)->read_frames(all, 5000), 1000u);
    // This relies on read_frames appending to the vector rather than replacing its contents.
    EXPECT_EQ(pieces, all);
    // Samples are interleaved, so frame 3 of a stereo stream is at indices 6 and 7. 8388608 is
    // 2^23, full scale at 24 bits.
    for (std::uint32_t ch = 0; ch < c.channels; ++ch)
      EXPECT_EQ(all[c.channels * 3 + ch], static_cast<float>(static_cast<double>(f.channels[ch][3]) / 8388608.0));
  }
}

// A sample is divided by 2^(bits - 1), so 12 bits divide by 2048 and 20 bits by 524288.
TEST(FlacStreamReader, SamplesScaleByTheBitDepth) {
  struct Case {
    std::uint32_t bits;
    std::int64_t sample;
    float expected;
  };
  // The most negative sample is exactly -1. The largest 32-bit sample is just under 1 as a double
  // and rounds to 1.0f as a float, so the expected value is narrowed the same way.
  const Case cases[] = {
      {24, 8388607, static_cast<float>(8388607.0 / 8388608.0)},
      {24, -8388608, -1.0f},
      {8, 127, 127.0f / 128.0f},
      {8, -128, -1.0f},
      {16, -1, -1.0f / 32768.0f},
      {12, 2047, 2047.0f / 2048.0f},
      {20, 1, 1.0f / 524288.0f},
      {32, 2147483647, static_cast<float>(2147483647.0 / 2147483648.0)},
      {32, -2147483647 - 1, -1.0f},
      {32, 1, static_cast<float>(1.0 / 2147483648.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    FlacStreamSpec spec;
    spec.bits = c.bits;
    FlacFrameSpec f;
    f.channels = {{c.sample, 0}};
    spec.frames = {f};
    auto reader = flac_reader_of(write_flac(spec));
    ASSERT_TRUE(reader.has_value()) << reader.error();
    std::vector<float> out;
    ASSERT_EQ((*reader)->read_frames(out, 10), 2u);
    EXPECT_EQ(out[0], c.expected);
  }
}

// The reader turns away streams by their stated format, so each spec here is written without a
// forced fault.
TEST(FlacStreamReader, RefusalsAreTheReaderMessages) {
  struct Case {
    std::uint32_t channels;
    std::uint32_t bits;
    std::uint32_t rate;
    const char* error;
  };
  const Case cases[] = {
      {3, 16, 44100, "3 channels: a Recording is mono or stereo"},
      {8, 16, 44100, "8 channels: a Recording is mono or stereo"},
      {1, 16, 0, "sample rate 0"},
      {1, 4, 44100, "FLAC at 4 bits is not supported"},
      {2, 7, 44100, "FLAC at 7 bits is not supported"},
  };
  for (const Case& c : cases) {
    FlacStreamSpec spec;
    spec.channels = c.channels;
    spec.bits = c.bits;
    spec.sample_rate = c.rate;
    FlacFrameSpec f;
    // The value 1 fits in every depth used here, down to 4 bits.
    f.channels.assign(c.channels, std::vector<std::int64_t>(20, 1));
    // Takes the rate from the stream information. Otherwise the writer would put a rate of 0 into
    // the frame header as a count of whole kilohertz.
    f.rate_code = 0;
    spec.frames = {f};
    auto reader = flac_reader_of(write_flac(spec));
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error(), c.error);
  }
  // A marker and a single byte of block header: the block's length is missing.
  auto reader = flac_reader_of({'f', 'L', 'a', 'C', 0x80});
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error(), "FLAC: the stream ends inside the metadata");
}

TEST(FlacStreamReader, ACorruptFrameFailsTheReadAndEveryLaterOne) {
  std::vector<std::size_t> starts;
  auto bytes = flac_three_frame_stream(&starts);
  // The header of this frame takes 6 bytes, so byte 20 is in its body, where the CRC-16 covers it
  // and the CRC-8 does not.
  bytes[starts[2] + 20] ^= 0x10;
  auto reader = flac_reader_of(bytes);
  ASSERT_TRUE(reader.has_value());
  std::vector<float> out;
  // Exactly the two good frames, so this read can finish without needing the damaged one.
  auto first = (*reader)->read_frames(out, 2048);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, 2048u);
  // The second attempt must repeat the error rather than skip the frame or report an end.
  for (int i = 0; i < 2; ++i) {
    auto next = (*reader)->read_frames(out, 2048);
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error(), "FLAC: frame at sample 2048: CRC-16 mismatch");
  }
  // 2048 frames of two channels from the first read; the failed reads added nothing.
  EXPECT_EQ(out.size(), 2048u * 2);
}

}  // namespace
}  // namespace pellam
