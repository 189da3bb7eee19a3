/*
 * Feeds in-memory WAV files to wav_read_header and wav_decode and checks the error texts, header
 * facts and samples that come back. The bytes come from wav_file and the format-body builders; the
 * helpers here fill, cut or overwrite them to reach one edge case at a time. Header tests pass a
 * file length beside the bytes, so the two can disagree, while decoding gets the bytes with a
 * limit flag and a frame limit. The refusal table runs both functions on the same input and
 * expects equal errors. No state is shared between tests, so their order does not matter.
 */
#include "sample-library/wav.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample-library/tests/wav_bytes.h"

namespace sample_library {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::extensible_fmt_body;
using testing::fmt_body;
using testing::put16;
using testing::put32;
using testing::wav_file;

// Multiplying by 257 puts the low byte of the index in both bytes of the sample: 0x0000, 0x0101,
// 0x0202 and so on. The body is always 2 * samples bytes long, so wav_file never has to pad it.
Bytes pcm16_frames(std::size_t samples) {
  Bytes out;
  for (std::size_t i = 0; i < samples; ++i) put16(out, static_cast<std::uint16_t>(i * 257));
  return out;
}

// Takes the bytes by value, so the caller's file stays intact for the next case. The text's
// terminator is not copied and nothing grows, so `at` plus the text's length must stay within the
// bytes.
Bytes with_text(Bytes bytes, std::size_t at, const char* text) {
  std::memcpy(bytes.data() + at, text, std::strlen(text));
  return bytes;
}

// `n` must not exceed the size, since the end iterator is formed without a check.
Bytes first(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)); }

// The detail string shows up only behind "unsupported: "; the other kinds have fixed texts and are
// built with an empty one.
TEST(WavErrorText, EachCaseShowsItsText) {
  struct Case {
    WavError error;
    const char* text;
  };
  const Case cases[] = {
      {{WavError::Kind::NotWav, {}}, "not a WAV file"},
      {{WavError::Kind::Truncated, {}}, "the file ends inside a chunk"},
      {{WavError::Kind::NoData, {}}, "the file has no data chunk"},
      {{WavError::Kind::Unsupported, "format tag 2, 4 bits"}, "unsupported: format tag 2, 4 bits"},
      {{WavError::Kind::Unsupported, "no channels or no rate"}, "unsupported: no channels or no rate"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(WavReadHeader, RefusesWhatItCannotReadWithItsText) {
  const Bytes good = wav_file({{"fmt ", fmt_body(1, 1, 44100, 16), {}}, {"data", pcm16_frames(4), {}}});
  const Bytes fmt_only = wav_file({{"fmt ", fmt_body(1, 1, 44100, 16), {}}});
  const Bytes header_only = first(good, 12);
  // Four bytes of a chunk header that needs eight: an identifier with no size. The table expects
  // this to count as the end of the chunks, not as a cut chunk.
  Bytes sixteen = header_only;
  sixteen.insert(sixteen.end(), {'f', 'm', 't', ' '});
  Bytes extensible_cut = wav_file({{"fmt ", extensible_fmt_body(1, 1, 44100, 16), {}}, {"data", pcm16_frames(2), {}}});
  // 12 bytes of file header, 8 of chunk header, then 16 plain format bytes plus 2 for the
  // extension size, 2 for the valid bits and 4 for the channel mask make 24. The chunk's size
  // field still says 40, and the data chunk is cut away too.
  extensible_cut.resize(12 + 8 + 24);  // the body stops just before the sub-format
  // A complete 16-byte data chunk: identifier, size 8 and eight zero bytes. It becomes the body of
  // a chunk of claimed size 0xFFFFFFFF. That size plus its pad byte is 2^32, which is 0 in 32
  // bits, so a walk with 32-bit positions would stay at this body and accept it as the data.
  Bytes disguised_data = {'d', 'a', 't', 'a'};
  put32(disguised_data, 8);
  disguised_data.resize(16, 0);
  Bytes short_extensible = fmt_body(0xFFFE, 1, 44100, 16);
  put16(short_extensible, 0);  // a body of 18 bytes: no sub-format is looked for
  struct Case {
    const char* name;
    Bytes bytes;
    std::string text;
  };
  // "Ends inside a chunk" is expected where a format body is shorter than it must be, as with 15
  // of its 16 bytes. Running out of chunks gives "no data chunk" instead, and so does a data chunk
  // that comes before the format.
  const Case cases[] = {
      {"empty", {}, "not a WAV file"},
      {"eleven bytes", first(good, 11), "not a WAV file"},
      {"big-endian RIFX", with_text(good, 0, "RIFX"), "not a WAV file"},
      {"64-bit RF64", with_text(good, 0, "RF64"), "not a WAV file"},
      {"no WAVE form", with_text(good, 8, "AIFF"), "not a WAV file"},
      {"twelve bytes", header_only, "the file has no data chunk"},
      {"sixteen bytes", sixteen, "the file has no data chunk"},
      {"format chunk without data", fmt_only, "the file has no data chunk"},
      {"format chunk cut short", first(good, 12 + 8 + 15), "the file ends inside a chunk"},
      {"sub-format cut short", extensible_cut, "the file ends inside a chunk"},
      {"data before format",
       wav_file({{"data", pcm16_frames(4), {}}, {"fmt ", fmt_body(1, 1, 44100, 16), {}}}),
       "the file has no data chunk"},
      {"ADPCM", wav_file({{"fmt ", fmt_body(2, 1, 44100, 4), {}}, {"data", pcm16_frames(4), {}}}),
       "unsupported: format tag 2, 4 bits"},
      {"12-bit integers", wav_file({{"fmt ", fmt_body(1, 1, 44100, 12), {}}, {"data", pcm16_frames(4), {}}}),
       "unsupported: format tag 1, 12 bits"},
      {"16-bit floats", wav_file({{"fmt ", fmt_body(3, 1, 44100, 16), {}}, {"data", pcm16_frames(4), {}}}),
       "unsupported: format tag 3, 16 bits"},
      {"extensible without a sub-format", wav_file({{"fmt ", short_extensible, {}}, {"data", pcm16_frames(4), {}}}),
       "unsupported: format tag 65534, 16 bits"},
      {"extensible of another coding",
       wav_file({{"fmt ", extensible_fmt_body(2, 1, 44100, 4), {}}, {"data", pcm16_frames(4), {}}}),
       "unsupported: format tag 2, 4 bits"},
      {"no channels", wav_file({{"fmt ", fmt_body(1, 0, 44100, 16), {}}, {"data", pcm16_frames(4), {}}}),
       "unsupported: no channels or no rate"},
      {"no rate", wav_file({{"fmt ", fmt_body(1, 1, 0, 16), {}}, {"data", pcm16_frames(4), {}}}),
       "unsupported: no channels or no rate"},
      // The coding is checked before the channels.
      {"no channels in a coding refused", wav_file({{"fmt ", fmt_body(2, 0, 44100, 4), {}}, {"data", {}, {}}}),
       "unsupported: format tag 2, 4 bits"},
      // A size near 2^32 sends the walk past the end, not round to the
      // chunk's own body, which here looks like a data chunk.
      {"huge chunk before data",
       wav_file({{"fmt ", fmt_body(1, 1, 44100, 16), {}}, {"junk", disguised_data, 0xFFFFFFFFu}}),
       "the file has no data chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = wav_read_header(c.bytes, c.bytes.size());
    // Stops this test at the first input that is accepted, because error() is read next and there
    // would be none.
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error().text(), c.text);
    const auto decoded = wav_decode(c.bytes, false, 0);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), header.error());
  }
}

TEST(WavReadHeader, FindsTheFormatAndTheDataBehindOtherChunks) {
  // An odd-sized chunk before the format, and one between format and data:
  // both skipped with their pad bytes.
  const Bytes bytes = wav_file({{"LIST", {'a', 'b', 'c'}, {}},
                                {"fmt ", fmt_body(1, 2, 48000, 24), {}},
                                {"fact", {1, 2, 3, 4, 5}, {}},
                                {"data", Bytes(6 * 5, 0), {}}});
  const auto info = wav_read_header(bytes, bytes.size());
  ASSERT_TRUE(info.has_value()) << info.error().text();
  WavInfo expected;
  // A frame is 2 channels of 3 bytes, so the 30 data bytes hold 5 frames.
  expected.frames = 5;
  expected.rate = 48000;
  expected.channels = 2;
  expected.bits = 24;
  expected.is_float = false;
  // The terms are the file header, LIST with 3 bytes and a pad, the format, fact with 5 bytes and
  // a pad, and the data chunk's own header: 12 + 12 + 24 + 14 + 8 = 70. Forgetting either pad byte
  // would shift the walk off the next identifier.
  expected.data_offset = 12 + (8 + 4) + (8 + 16) + (8 + 6) + 8;
  expected.data_len = 30;
  EXPECT_EQ(*info, expected);
}

// The expected length is the smaller of the chunk's size and what the file length leaves after the
// header, with size 0 taken as "up to the end", cut down to whole frames. With mono 16-bit data,
// 10001 bytes give 5000 frames and a length of 10000. A file length of 10, below the start at 44,
// must give 0 and not wrap round.
TEST(WavReadHeader, TheDataChunkHoldsWhatTheFileLengthAllows) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> size;  // of the data chunk
    std::size_t present;                // bytes of data in the file
    std::uint64_t total;                // the file length told
    std::uint64_t frames;
    std::uint64_t data_len;
  };
  const std::uint64_t start = 12 + 8 + 16 + 8;
  const Case cases[] = {
      {"size as written", {}, 10000, start + 10000, 5000, 10000},
      {"size beyond the file", 1000000u, 10000, start + 10000, 5000, 10000},
      {"size left 0", 0u, 10000, start + 10000, 5000, 10000},
      {"a last half frame", {}, 10001, start + 10001, 5000, 10000},
      {"size below the data", 4000u, 10000, start + 10000, 2000, 4000},
      // Only the beginning at hand: the length of the file decides.
      {"beginning only, size 0", 0u, 0, start + 1000000, 500000, 1000000},
      {"beginning only, told short", 1000000u, 0, start + 100, 50, 100},
      {"length below the data's start", 0u, 0, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data(c.present, 0);
    Bytes bytes = wav_file({{"fmt ", fmt_body(1, 1, 44100, 16), {}}, {"data", data, c.size}});
    bytes.resize(start + c.present);  // no pad byte: the file ends with the data
    // The length told may far exceed the bytes passed, as when just the beginning of a file has
    // been read. In those cases the frame count must come from c.total.
    const auto info = wav_read_header(bytes, c.total);
    ASSERT_TRUE(info.has_value()) << info.error().text();
    EXPECT_EQ(info->frames, c.frames);
    EXPECT_EQ(info->data_len, c.data_len);
    EXPECT_EQ(info->data_offset, start);
  }
}

// The second format differs in rate, channels and bits, so reading on past the first data chunk
// would show in the checks. The first data body has 3 bytes and a pad byte, and the pad must not
// count as a fourth frame.
TEST(WavReadHeader, OnlyTheFirstDataChunkCounts) {
  const Bytes bytes = wav_file({{"fmt ", fmt_body(1, 1, 8000, 8), {}},
                                {"data", {1, 2, 3}, {}},
                                {"fmt ", fmt_body(3, 2, 96000, 64), {}},
                                {"data", Bytes(64, 0), {}}});
  const auto info = wav_read_header(bytes, bytes.size());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->rate, 8000u);
  EXPECT_EQ(info->bits, 8);
  EXPECT_EQ(info->frames, 3u);
  EXPECT_EQ(info->data_offset, 12u + 24u + 8u);
}

// One mono sample as it lies in the file, low byte first, and the exact float it must become. The
// tag is 1 for integers and 3 for floats.
struct Conversion {
  const char* name;
  std::uint16_t tag;
  std::uint16_t bits;
  Bytes sample;
  float value;
};

// Copies the bit pattern instead of converting the value, so infinity and NaN reach the file
// unchanged. For example 0.25f is 0x3E800000 and is written 00 00 80 3E.
Bytes float_bytes(float v) {
  Bytes out;
  put32(out, std::bit_cast<std::uint32_t>(v));
  return out;
}

// The low half goes first, which together with put32 gives all eight bytes in little-endian order.
Bytes double_bytes(double v) {
  Bytes out;
  const auto bits = std::bit_cast<std::uint64_t>(v);
  put32(out, static_cast<std::uint32_t>(bits));
  put32(out, static_cast<std::uint32_t>(bits >> 32));
  return out;
}

TEST(WavDecode, ConvertsEachCodingToFloats) {
  // Integers are divided by half their range. 8-bit samples are unsigned and centred on 128, so
  // 255 gives 127 / 128 = 0.9921875. The 24-bit value FE FF FF must be sign-extended to -2;
  // without that it would come out as a large positive number.
  const Conversion cases[] = {
      {"u8 0", 1, 8, {0}, -1.0f},
      {"u8 128", 1, 8, {128}, 0.0f},
      {"u8 255", 1, 8, {255}, 0.9921875f},
      {"i16 -32768", 1, 16, {0x00, 0x80}, -1.0f},
      {"i16 32767", 1, 16, {0xFF, 0x7F}, 32767.0f / 32768.0f},
      {"i16 -1", 1, 16, {0xFF, 0xFF}, -1.0f / 32768.0f},
      {"i24 lowest", 1, 24, {0x00, 0x00, 0x80}, -1.0f},
      {"i24 highest", 1, 24, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
      {"i24 -2", 1, 24, {0xFE, 0xFF, 0xFF}, -2.0f / 8388608.0f},
      {"i24 0x123456", 1, 24, {0x56, 0x34, 0x12}, static_cast<float>(0x123456) / 8388608.0f},
      {"i32 lowest", 1, 32, {0x00, 0x00, 0x00, 0x80}, -1.0f},
      // 2^31 - 1 rounds to 2^31 as a float: the clamp holds it at 1.
      {"i32 highest", 1, 32, {0xFF, 0xFF, 0xFF, 0x7F}, 1.0f},
      {"i32 1", 1, 32, {0x01, 0x00, 0x00, 0x00}, 0x1p-31f},
      {"f32 unchanged", 3, 32, float_bytes(0.3f), 0.3f},
      {"f32 above 1", 3, 32, float_bytes(1.5f), 1.0f},
      {"f32 below -1", 3, 32, float_bytes(-7.0f), -1.0f},
      {"f32 infinity", 3, 32, float_bytes(std::numeric_limits<float>::infinity()), 1.0f},
      {"f32 NaN", 3, 32, float_bytes(std::numeric_limits<float>::quiet_NaN()), 0.0f},
      {"f64 rounded", 3, 64, double_bytes(0.1), static_cast<float>(0.1)},
      {"f64 below -1", 3, 64, double_bytes(-1e300), -1.0f},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = wav_file({{"fmt ", fmt_body(c.tag, 1, 44100, c.bits), {}}, {"data", c.sample, {}}});
    const auto decoded = wav_decode(bytes, false, 0);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    // The 8-bit and 24-bit cases have odd bodies, so wav_file adds a pad byte that must not turn
    // into a sample.
    ASSERT_EQ(decoded->samples.size(), 1u);
    // Comparing bits allows no rounding tolerance and also tells -0.0 from 0.0, which a plain
    // float comparison would treat as equal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(decoded->samples[0]), std::bit_cast<std::uint32_t>(c.value))
        << decoded->samples[0] << " against " << c.value;
    EXPECT_EQ(decoded->is_float, c.tag == 3);
    EXPECT_EQ(decoded->bits, c.bits);
  }
}

TEST(WavDecode, ReadsExtensibleHeadersByTheirSubFormat) {
  struct Case {
    std::uint16_t sub_format;
    std::uint16_t bits;
    Bytes data;
    std::vector<float> samples;
  };
  Bytes ints;
  // 2^30 / 2^31 is 0.5, and 0xC0000000 read as signed is -2^30, hence -0.5. The two values are the
  // left and right samples of a single frame.
  put32(ints, 0x40000000u);
  put32(ints, 0xC0000000u);
  Bytes floats = float_bytes(0.25f);
  const Bytes more = float_bytes(-0.75f);
  floats.insert(floats.end(), more.begin(), more.end());
  const Case cases[] = {
      {1, 32, ints, {0.5f, -0.5f}},
      {3, 32, floats, {0.25f, -0.75f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub_format);
    const Bytes bytes = wav_file({{"fmt ", extensible_fmt_body(c.sub_format, 2, 96000, c.bits), {}}, {"data", c.data, {}}});
    const auto decoded = wav_decode(bytes, false, 0);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(decoded->samples, c.samples);
    // Both headers carry the same outer tag 0xFFFE, so this can hold only if the sub-format
    // decides the coding.
    EXPECT_EQ(decoded->is_float, c.sub_format == 3);
    EXPECT_EQ(decoded->channels, 2);
    EXPECT_EQ(decoded->rate, 96000u);
    EXPECT_EQ(decoded->frames, 1u);
  }
}

TEST(WavDecode, TheLimitBoundsTheDecodedFramesNotTheFrameCount) {
  // 90 seconds of stereo 16-bit at 48,000 Hz, and a minute's limit.
  const std::uint64_t frames = 90ull * 48000;
  // The data chunk is appended by hand, so the RIFF size still says 28, which covers the format
  // alone. The full frame count expected below therefore relies on the reader not stopping at that
  // size.
  Bytes bytes = wav_file({{"fmt ", fmt_body(1, 2, 48000, 16), {}}});
  bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
  put32(bytes, static_cast<std::uint32_t>(frames * 4));
  const std::size_t start = bytes.size();
  bytes.resize(start + frames * 4, 0);
  // The first sample of the 60th second's last frame, and of the one after.
  const std::size_t last_kept = start + (2880000 - 1) * 4;
  // The high byte of the left sample: 0x4000 / 32768 is 0.5. The next frame, 4 bytes on, gets
  // 0x2000, which is 0.25, so the two frames at the limit can be told apart.
  bytes[last_kept + 1] = 0x40;
  bytes[last_kept + 4 + 1] = 0x20;

  struct Case {
    bool limit;
    std::uint64_t max_frames;
    std::uint64_t decoded;
  };
  // The limit applies, is switched off with the same maximum given, and is far above the real
  // count.
  const Case cases[] = {{true, 48000ull * 60, 2880000}, {false, 48000ull * 60, frames}, {true, 1ull << 40, frames}};
  for (const Case& c : cases) {
    const auto decoded = wav_decode(bytes, c.limit, c.max_frames);
    ASSERT_TRUE(decoded.has_value());
    // The count of the whole file is reported even when fewer frames are decoded, so callers
    // cannot take it as the number of samples held; samples.size() divided by the channels gives
    // that.
    EXPECT_EQ(decoded->frames, 4320000u);
    ASSERT_EQ(decoded->samples.size(), c.decoded * 2);
    EXPECT_EQ(decoded->samples[(2880000 - 1) * 2], 0.5f);
    // With the limit applied, the samples end just before this index.
    if (c.decoded > 2880000) {
      EXPECT_EQ(decoded->samples[2880000 * 2], 0.25f);
    }
  }
}

TEST(WavDecode, DecodesTheFramesTheBytesHold) {
  // A header that promises a million bytes in front of ten thousand.
  Bytes data;
  // Each sample equals its index, so the last one being 4999 / 32768 shows that nothing was
  // skipped or shifted on the way.
  for (int i = 0; i < 5000; ++i) put16(data, static_cast<std::uint16_t>(i));
  const Bytes bytes = wav_file({{"fmt ", fmt_body(1, 1, 22050, 16), {}}, {"data", data, 1000000u}});
  const auto decoded = wav_decode(bytes, false, 0);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->frames, 5000u);
  ASSERT_EQ(decoded->samples.size(), 5000u);
  EXPECT_EQ(decoded->samples[4999], 4999.0f / 32768.0f);
}

}  // namespace
}  // namespace sample_library
