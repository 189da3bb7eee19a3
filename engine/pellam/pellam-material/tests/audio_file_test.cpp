/*
 * Builds small WAV and AIFF files as byte vectors, opens them with the pellam audio reader, and
 * compares refusal messages, header fields and decoded samples with values worked out by hand.
 * Most tests go through a few helpers: one opens the bytes, and others turn the result into an
 * error text, a header or a full list of samples. Table-driven tests feed these helpers one row at
 * a time and name the row on failure. Further tests count the reads made on a source, damage valid
 * files byte by byte, and open real files in a temporary folder. The last ones call the suffix,
 * channel and sample conversion functions directly.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "engine/pellam/pellam-material/audio_file.h"
#include "engine/pellam/pellam-material/container.h"
#include "engine/pellam/pellam-material/tests/audio_bytes.h"
#include "engine/pellam/pellam-material/tests/reader_checks.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using common::test_support::error_of;

namespace {

namespace ab = audio_bytes;
using ab::Bytes;
using pellam::AudioHeader;
using pellam::ContainerKind;

using ReaderResult = std::expected<std::unique_ptr<pellam::AudioReader>, std::string>;

// The result keeps success and failure apart, so a caller has to test it before it reaches for the
// reader or the error.
ReaderResult open_bytes(const Bytes& bytes) { return pellam::open_audio_source(pellam::memory_source(bytes)); }

// A file that opens against expectation gives the text "(opened)", which then shows up as a plain
// mismatch in the comparison. Without it the helper would ask for the error of a result that holds
// a reader.
std::string open_error(const Bytes& bytes) {
  auto reader = open_bytes(bytes);
  return reader ? std::string("(opened)") : reader.error();
}

// Every frame, read in blocks of `block` frames. Fails the test when the
// reader gives more than its header states or a block larger than asked.
std::vector<float> read_all(pellam::AudioReader& reader, std::size_t block = 4096) {
  // The loop ends on an error or on a block of 0 frames, which is how the reader reports the end.
  // A short block does not end it. With a block of 2 and 5 frames the calls give 2, 2, 1 and then
  // 0.
  std::vector<float> out;
  std::uint64_t frames = 0;
  for (;;) {
    const std::size_t before = out.size();
    auto got = reader.read_frames(out, block);
    // GoogleTest evaluates the streamed part only when the check fails, so error() is not called
    // on a result that holds a value.
    EXPECT_TRUE(got.has_value()) << got.error();
    if (!got || *got == 0) break;
    EXPECT_LE(*got, block);
    // read_frames appends interleaved samples and returns frames, so the vector grows by frames
    // times channels: 3 stereo frames add 6 floats.
    EXPECT_EQ(out.size() - before, *got * reader.header().channels);
    frames += *got;
  }
  // The frame count in the header is optional. When it is absent there is nothing to hold the
  // total against.
  if (reader.header().frames) {
    EXPECT_EQ(frames, *reader.header().frames);
  }
  return out;
}

// The explicit return after the check is needed because EXPECT_TRUE carries on after a failure,
// and the ASSERT macros can't be used in a function that returns a value. On failure the caller
// gets an empty vector.
std::vector<float> read_bytes(const Bytes& bytes, std::size_t block = 4096) {
  auto reader = open_bytes(bytes);
  EXPECT_TRUE(reader.has_value()) << reader.error();
  if (!reader) return {};
  return read_all(**reader, block);
}

// A file that does not open marks the test as failed here and yields a default header, so the
// caller's own comparisons can still run without touching a missing reader.
AudioHeader header_of(const Bytes& bytes) {
  auto reader = open_bytes(bytes);
  EXPECT_TRUE(reader.has_value()) << reader.error();
  return reader ? (*reader)->header() : AudioHeader{};
}

// ---- messages ----------------------------------------------------------------

ab::Chunk fmt_chunk_of_size(std::uint32_t bytes) {
  // Starting from a complete mono 16-bit chunk and changing only the length keeps the leading
  // fields valid, so a refusal can come from the size alone.
  auto chunk = ab::wav_fmt(ab::wav_format(1, 2));
  chunk.data.resize(bytes);
  return chunk;
}

// Channels and bits are signed, so a case can pass -1 or -8. The reader takes the same 16 bits as
// unsigned, which is why the messages speak of 65535 channels and 65528 bits.
ab::AiffCommon comm(std::int16_t channels, std::int16_t bits, std::optional<std::string> compression = std::nullopt) {
  ab::AiffCommon c;
  c.channels = channels;
  c.bits = bits;
  c.compression = std::move(compression);
  return c;
}

// The rate goes in as its ten raw bytes, so a case can hold a negative, infinite or NaN rate as
// well as an ordinary one. The rest of the file is a valid mono 16-bit file with two samples,
// which leaves the rate as the only ground for a refusal.
Bytes aiff_with_rate(std::array<std::uint8_t, 10> rate) {
  auto c = comm(1, 16);
  c.rate = rate;
  return ab::aiff(c, ab::int_samples({1, 2}, 2, true));
}

TEST(AudioFileOpen, RefusalsGiveTheirMessages) {
  const std::string eof = std::string("read error: ") + pellam::BufferedSource::kEndOfFile;
  // The block align is passed apart from the channels because the reader derives the sample size
  // from the two. 4 over 1 channel gives the "4-byte samples" of the message, while 3 over 2
  // channels has no whole result and is refused as a mismatch.
  auto wav_fmt = [](std::uint16_t tag, std::uint16_t channels, std::uint16_t block_align, std::uint32_t rate = 44100) {
    ab::WavFormat f;
    f.tag = tag;
    f.channels = channels;
    f.block_align = block_align;
    f.rate = rate;
    return ab::riff({ab::wav_fmt(f), ab::wav_data(Bytes(12, 0))});
  };
  auto short_extensible = ab::wav_fmt(ab::wav_format(1, 2));
  // The two bytes are the little-endian form of tag 0xFFFE, the extensible format, whose real tag
  // lies further on in a longer fmt chunk. With 16 bytes there is no such field, and the expected
  // message reports tag 0.
  short_extensible.data[0] = 0xFE;
  short_extensible.data[1] = 0xFF;
  auto cut_comm = ab::aiff_comm(comm(1, 16));
  // A COMM chunk needs 18 bytes: 2 for channels, 4 for frames, 2 for bits and 10 for the rate.
  // Cutting it to 16 removes the last two bytes of the rate.
  cut_comm.data.resize(16);
  // The stated size of 4 covers just the word WAVE. The header is therefore complete, the walk
  // meets no chunk, and the refusal is about the missing fmt chunk and not about the end of the
  // file.
  const Bytes plain_riff = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // An ID3v2 header of ten bytes that states a length of 0, followed at once by the FLAC magic.
  // The refusal shows that the kind is judged from the first bytes and that a leading tag is not
  // skipped.
  Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 'f', 'L', 'a', 'C'};
  // A sampler chunk whose header is inside the file but whose data is not.
  Bytes cut_smpl = ab::wav(ab::wav_format(1, 2), Bytes(4, 0));
  ab::put_all(cut_smpl, ab::chunk_bytes(ab::wav_smpl(60, 0), false));
  // Losing the end of a smpl chunk is a read error that refuses the file. A data chunk that runs
  // past the end is treated differently: it is shortened to what is there, as WavDataSizeQuirks
  // shows.
  cut_smpl.resize(cut_smpl.size() - 10);

  // The short rows show three stages: 3 bytes are too few for a header, 5 bytes are enough to
  // judge the kind, and 6 bytes that begin with RIFF fail while the header is read. The literal
  // "\xff" "ab\xfe" is split because a hex escape would otherwise take the letters a and b as
  // further digits. In the message each of the two bad bytes becomes U+FFFD, written as ef bf bd.
  const struct {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"empty", {}, "the file is shorter than a header"},
      {"three bytes", {'R', 'I', 'F'}, "the file is shorter than a header"},
      {"an ID3 tag before FLAC", id3, "not a WAV, AIFF or FLAC file"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not a WAV, AIFF or FLAC file"},
      {"RIFF cut inside its header", {'R', 'I', 'F', 'F', 0, 0}, eof},
      {"the RIFF header alone", plain_riff, "no fmt chunk"},
      {"RF64", ab::riff({}, 0xFFFFFFFF, "RF64"), "RF64 (WAV over 4 GiB) is not supported"},
      {"BW64", ab::riff({}, 0xFFFFFFFF, "BW64"), "RF64 (WAV over 4 GiB) is not supported"},
      {"RIFF but AVI", ab::riff({}, std::nullopt, "RIFF", "AVI "), "not a RIFF/WAVE file"},
      {"fmt of 14 bytes", ab::riff({fmt_chunk_of_size(14), ab::wav_data(Bytes(4, 0))}), "fmt chunk too short"},
      {"no data", ab::riff({ab::wav_fmt(ab::wav_format(1, 2))}), "no data chunk"},
      {"data but no fmt", ab::riff({ab::wav_data(Bytes(4, 0))}), "no fmt chunk"},
      {"no channels", wav_fmt(1, 0, 2), "the file has no channels"},
      {"three channels", wav_fmt(1, 3, 6), "3 channels: a Recording is mono or stereo"},
      {"ADPCM", wav_fmt(2, 1, 4), "WAV format tag 2 with 4-byte samples is not supported"},
      {"16-bit float", wav_fmt(3, 1, 2), "WAV format tag 3 with 2-byte samples is not supported"},
      {"40-bit PCM", wav_fmt(1, 1, 5), "WAV format tag 1 with 5-byte samples is not supported"},
      {"extensible in 16 bytes", ab::riff({short_extensible, ab::wav_data(Bytes(4, 0))}),
       "WAV format tag 0 with 2-byte samples is not supported"},
      {"block align 3 in stereo", wav_fmt(1, 2, 3), "WAV block align does not match its sample size"},
      {"block align 0", wav_fmt(1, 1, 0), "WAV block align does not match its sample size"},
      {"rate 0", wav_fmt(1, 1, 2, 0), "sample rate 0"},
      {"smpl cut short", cut_smpl, eof},
      {"FORM of another kind", ab::form("8SVX", {}), "not an AIFF file"},
      {"FORM cut inside its header", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A'}, eof},
      {"no COMM", ab::form("AIFF", {ab::aiff_ssnd(Bytes(4, 0))}), "no COMM chunk"},
      {"no SSND", ab::form("AIFF", {ab::aiff_comm(comm(1, 16))}), "no SSND chunk"},
      {"COMM of 16 bytes", ab::form("AIFF", {cut_comm, ab::aiff_ssnd(Bytes(4, 0))}), "COMM chunk too short"},
      {"SSND of 4 bytes", ab::form("AIFF", {ab::aiff_comm(comm(1, 16)), {"SSND", Bytes(4, 0)}}),
       "SSND chunk too short"},
      {"AIFF without channels", ab::aiff(comm(0, 16), Bytes(4, 0)), "the file has no channels"},
      {"AIFF with three channels", ab::aiff(comm(3, 16), Bytes(12, 0)), "3 channels: a Recording is mono or stereo"},
      {"AIFF with -1 channels", ab::aiff(comm(-1, 16), Bytes(12, 0)), "65535 channels: a Recording is mono or stereo"},
      {"AIFF at 12 bits", ab::aiff(comm(1, 12), Bytes(4, 0)), "AIFF compression 'NONE' at 12 bits is not supported"},
      {"AIFF at -8 bits", ab::aiff(comm(1, -8), Bytes(4, 0)), "AIFF compression 'NONE' at 65528 bits is not supported"},
      {"sowt at 8 bits", ab::aiff(comm(1, 8, "sowt"), Bytes(4, 0)), "AIFF compression 'sowt' at 8 bits is not supported"},
      {"u-law", ab::aiff(comm(1, 16, "ulaw"), Bytes(4, 0)), "AIFF compression 'ulaw' at 16 bits is not supported"},
      {"A-law", ab::aiff(comm(1, 8, "alaw"), Bytes(4, 0)), "AIFF compression 'alaw' at 8 bits is not supported"},
      {"upper-case sowt", ab::aiff(comm(1, 16, "SOWT"), Bytes(4, 0)),
       "AIFF compression 'SOWT' at 16 bits is not supported"},
      {"a type that is not text", ab::aiff(comm(1, 16, "\xff" "ab\xfe"), Bytes(4, 0)),
       "AIFF compression '\xef\xbf\xbd" "ab\xef\xbf\xbd' at 16 bits is not supported"},
      {"rate 0.4", aiff_with_rate(ab::extended80(0.4)), "bad sample rate"},
      {"rate 0", aiff_with_rate(ab::extended80(0.0)), "bad sample rate"},
      {"negative rate", aiff_with_rate(ab::extended80_raw(0x8000 | 0x400E, 0xAC44ull << 48)), "bad sample rate"},
      {"rate 2^32 - 1", aiff_with_rate(ab::extended80(4294967295.0)), "bad sample rate"},
      {"infinite rate", aiff_with_rate(ab::extended80_raw(0x7FFF, 1ull << 63)), "bad sample rate"},
      {"NaN rate", aiff_with_rate(ab::extended80_raw(0x7FFF, 0xC000000000000000ull)), "bad sample rate"},
      {"0 x infinity", aiff_with_rate(ab::extended80_raw(0x7FFF, 0)), "bad sample rate"},
      {"a huge exponent", aiff_with_rate(ab::extended80_raw(0x7FFE, 1ull << 63)), "bad sample rate"},
  };
  // The whole message is compared, so a change of wording in the reader has to be made in this
  // table as well.
  for (const auto& c : cases) EXPECT_EQ(open_error(c.bytes), c.message) << c.name;
}

// The first failure in the walk wins over what comes after, and the checks
// after the walk run in a fixed order.
TEST(AudioFileOpen, ChecksRunInOrder) {
  // This file has a short fmt chunk and no data chunk. The short chunk is met during the walk,
  // while a missing chunk can be known only when the walk is over, so the first message wins.
  EXPECT_EQ(open_error(ab::riff({fmt_chunk_of_size(8)})), "fmt chunk too short");
  // Three channels would be refused too, but the missing data chunk is reported first: the fields
  // are judged only once both chunks have been found.
  EXPECT_EQ(open_error(ab::riff({ab::wav_fmt(ab::wav_format(3, 4))})), "no data chunk");
  // Channels, tag and rate are all bad here, and the expected message names the channels.
  auto three_bad = ab::wav_format(3, 2);
  three_bad.tag = 7;
  three_bad.rate = 0;
  EXPECT_EQ(open_error(ab::wav(three_bad, Bytes(12, 0))), "3 channels: a Recording is mono or stereo");
  // One COMM with three faults serves three checks. Without SSND the missing chunk is named, with
  // SSND the channel count is.
  auto c = comm(3, 12, "ulaw");
  c.rate = ab::extended80(0.0);
  EXPECT_EQ(open_error(ab::form("AIFC", {ab::aiff_comm(c)})), "no SSND chunk");
  EXPECT_EQ(open_error(ab::aiff(c, Bytes(12, 0))), "3 channels: a Recording is mono or stereo");
  // Mending the channels uncovers the next fault. The compression type is judged before the rate,
  // which is still 0 at this point.
  c.channels = 1;
  EXPECT_EQ(open_error(ab::aiff(c, Bytes(12, 0))), "AIFF compression 'ulaw' at 12 bits is not supported");
}

// ---- headers and samples -------------------------------------------------------

struct SampleCase {
  // The expected samples are interleaved, so the frame count is their number divided by the
  // channels, which must not be 0. The bits are those of the stored sample: an in32 file whose
  // COMM says 16 is expected to report 32.
  const char* name;
  Bytes bytes;
  std::vector<float> samples;
  std::uint16_t channels;
  std::uint16_t bits;
  bool is_float;
  ContainerKind container;
};

void expect_samples(const SampleCase& c) {
  SCOPED_TRACE(c.name);
  const auto header = header_of(c.bytes);
  EXPECT_EQ(header.channels, c.channels);
  EXPECT_EQ(header.bits, c.bits);
  EXPECT_EQ(header.is_float, c.is_float);
  EXPECT_EQ(header.container, c.container);
  // The length is that of the whole file with headers and all chunks, not that of the sample data.
  EXPECT_EQ(header.file_length, c.bytes.size());
  EXPECT_EQ(header.frames, c.samples.size() / c.channels);
  const auto got = read_bytes(c.bytes);
  // A failed ASSERT returns from this helper only, so the caller goes on with its next row. It
  // also keeps the loop below from indexing past the shorter list.
  ASSERT_EQ(got.size(), c.samples.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Comparing the bit patterns is stricter than comparing floats: a -0.0 in place of 0.0 would
    // pass as equal but is caught here. This matters for NaN and infinite input, which must come
    // out as plain positive zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(c.samples[i]))
        << "sample " << i << ": " << got[i] << " against " << c.samples[i];
  }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNaN64 = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf64 = std::numeric_limits<double>::infinity();

TEST(AudioFileRead, WavSamplesConvertByKind) {
  const auto wav = ContainerKind::Wav;
  // Integers are divided by half their range: the unsigned byte 0xFF gives (255 - 128) / 128 =
  // 0.9921875, and -2 in 24 bits gives -2 / 8388608 = -2^-22. INT32_MAX gives 1.0 because the
  // nearest float to 2147483647 / 2^31 is 1.0. A double such as 1e300 has no finite float value
  // and becomes 0, like NaN and infinity.
  const SampleCase cases[] = {
      {"8-bit is unsigned", ab::wav(ab::wav_format(1, 1), {0x80, 0x00, 0xFF, 0x81}), {0.0f, -1.0f, 0.9921875f, 0.0078125f},
       1, 8, false, wav},
      {"16-bit", ab::wav(ab::wav_format(1, 2), ab::int_samples({-32768, 32767, 0, -1}, 2)),
       {-1.0f, 32767.0f / 32768.0f, 0.0f, -1.0f / 32768.0f}, 1, 16, false, wav},
      {"24-bit stereo", ab::wav(ab::wav_format(2, 3), ab::int_samples({-8388608, 8388607, 1, -2}, 3)),
       {-1.0f, 8388607.0f / 8388608.0f, 0x1p-23f, -0x1p-22f}, 2, 24, false, wav},
      {"32-bit", ab::wav(ab::wav_format(1, 4), ab::int_samples({INT32_MIN, INT32_MAX, 1, -256}, 4)),
       {-1.0f, 1.0f, 0x1p-31f, -0x1p-23f}, 1, 32, false, wav},
      {"float passes through", ab::wav(ab::wav_format(1, 4, true), ab::f32_samples({1.5f, -0.25f, kNaN, -kInf, kInf})),
       {1.5f, -0.25f, 0.0f, 0.0f, 0.0f}, 1, 32, true, wav},
      {"double rounds", ab::wav(ab::wav_format(2, 8, true), ab::f64_samples({1.5, 1e300, -1e300, kNaN64, kInf64, 0.1})),
       {1.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f}, 2, 64, true, wav},
  };
  for (const auto& c : cases) expect_samples(c);
}

TEST(AudioFileRead, AiffCompressionTypes) {
  const auto aiff = ContainerKind::Aiff;
  // The integer lists hold the lowest value, one half and a value near an end of the scale. The
  // half is 16384 / 32768, 4194304 / 8388608 or 2^30 / 2^31, depending on the width.
  const std::vector<float> i16 = {-1.0f, 0.5f, 32767.0f / 32768.0f};
  const std::vector<float> i24 = {-1.0f, 0.5f, 0x1p-23f};
  const std::vector<float> i32 = {-1.0f, 0.5f, 0x1p-31f};
  // The same numbers are laid out in both byte orders. Only the sowt rows use the little-endian
  // bytes, so a reader that mixed up the order would give other samples.
  const auto be16 = ab::int_samples({-32768, 16384, 32767}, 2, true);
  const auto le16 = ab::int_samples({-32768, 16384, 32767}, 2, false);
  const auto be24 = ab::int_samples({-8388608, 4194304, 1}, 3, true);
  const auto le24 = ab::int_samples({-8388608, 4194304, 1}, 3, false);
  const auto be32 = ab::int_samples({INT32_MIN, 1 << 30, 1}, 4, true);
  const auto le32 = ab::int_samples({INT32_MIN, 1 << 30, 1}, 4, false);
  const auto fl32 = ab::f32_samples({1.5f, kNaN, -0.75f}, true);
  const auto fl64 = ab::f64_samples({1.5, 1e300, -0.75}, true);
  const std::vector<float> floats = {1.5f, 0.0f, -0.75f};
  // AIFF bytes are signed where WAV bytes are unsigned: 0x80 is -128 and gives -1.0, 0x00 gives
  // 0.0, and 0xFF is -1 and gives -0.0078125. The type names are matched in the spellings listed
  // here, while the upper-case SOWT is among the refused types above.
  const SampleCase cases[] = {
      {"AIFF 8-bit is signed", ab::aiff(comm(1, 8), {0x80, 0x00, 0x7F, 0xFF}), {-1.0f, 0.0f, 0.9921875f, -0.0078125f}, 1,
       8, false, aiff},
      {"AIFF 16-bit", ab::aiff(comm(1, 16), be16), i16, 1, 16, false, aiff},
      {"AIFF 24-bit", ab::aiff(comm(1, 24), be24), i24, 1, 24, false, aiff},
      {"AIFF 32-bit", ab::aiff(comm(1, 32), be32), i32, 1, 32, false, aiff},
      {"NONE 8-bit", ab::aiff(comm(1, 8, "NONE"), {0x80, 0x40}), {-1.0f, 0.5f}, 1, 8, false, aiff},
      {"none 16-bit", ab::aiff(comm(1, 16, "none"), be16), i16, 1, 16, false, aiff},
      {"twos 24-bit", ab::aiff(comm(1, 24, "twos"), be24), i24, 1, 24, false, aiff},
      {"twos 32-bit", ab::aiff(comm(1, 32, "twos"), be32), i32, 1, 32, false, aiff},
      {"sowt 16-bit", ab::aiff(comm(1, 16, "sowt"), le16), i16, 1, 16, false, aiff},
      {"sowt 24-bit", ab::aiff(comm(1, 24, "sowt"), le24), i24, 1, 24, false, aiff},
      {"sowt 32-bit", ab::aiff(comm(1, 32, "sowt"), le32), i32, 1, 32, false, aiff},
      // The sample size of COMM does not matter for these: the type says it.
      {"in24", ab::aiff(comm(1, 24, "in24"), be24), i24, 1, 24, false, aiff},
      {"in32", ab::aiff(comm(1, 16, "in32"), be32), i32, 1, 32, false, aiff},
      {"fl32", ab::aiff(comm(1, 32, "fl32"), fl32), floats, 1, 32, true, aiff},
      {"FL32", ab::aiff(comm(1, 16, "FL32"), fl32), floats, 1, 32, true, aiff},
      {"fl64", ab::aiff(comm(1, 64, "fl64"), fl64), floats, 1, 64, true, aiff},
      {"FL64", ab::aiff(comm(1, 12, "FL64"), fl64), floats, 1, 64, true, aiff},
  };
  for (const auto& c : cases) expect_samples(c);
}

TEST(AudioFileRead, AifcWithoutACompressionFieldIsUncompressed) {
  // An AIFF-C COMM of 18 bytes has no room for the type.
  auto c = comm(1, 16);
  // The chunks are put together by hand here, so the frame count has to be set to match the two
  // samples. The reader takes the smaller of this count and what the data holds.
  c.frames = 2;
  const Bytes data = ab::int_samples({256, -256}, 2, true);
  const auto header = header_of(ab::form("AIFC", {ab::aiff_comm(c), ab::aiff_ssnd(data)}));
  EXPECT_EQ(header.frames, 2u);
  EXPECT_EQ(read_bytes(ab::form("AIFC", {ab::aiff_comm(c), ab::aiff_ssnd(data)})),
            (std::vector<float>{0x1p-7f, -0x1p-7f}));
  // Plain AIFF never reads the field, whatever the chunk holds.
  c.compression = "sowt";
  // Had the sowt type been honoured, the bytes 01 00 would be read as 1 and give 1 / 32768. The
  // expected 2^-7 is 256 / 32768, the big-endian reading.
  EXPECT_EQ(read_bytes(ab::form("AIFF", {ab::aiff_comm(c), ab::aiff_ssnd(data)})),
            (std::vector<float>{0x1p-7f, -0x1p-7f}));
}

TEST(AudioFileRead, ExtensibleFormatTakesTheSubFormat) {
  auto stereo24 = ab::wav_format(2, 3);
  // With tag 0xFFFE the reader has to take the format from the sub-format field and then treat the
  // samples as it would for a plain tag.
  stereo24.tag = 0xFFFE;
  auto header = header_of(ab::wav(stereo24, ab::int_samples({-8388608, 1}, 3)));
  EXPECT_EQ(header.bits, 24);
  EXPECT_EQ(read_bytes(ab::wav(stereo24, ab::int_samples({-8388608, 1}, 3))), (std::vector<float>{-1.0f, 0x1p-23f}));

  // 24 valid bits in 32-bit containers read as 32-bit samples.
  auto padded = ab::wav_format(2, 4);
  padded.tag = 0xFFFE;
  padded.valid_bits = 24;
  // The lowest byte of each 32-bit value is padding, so the smallest step of 24 valid bits is 256.
  // 256 / 2^31 equals 2^-23, the same float that the value 1 gives in a 24-bit file, and the count
  // of valid bits need not enter the conversion.
  const auto data = ab::int_samples({INT32_MIN, 256}, 4);
  EXPECT_EQ(header_of(ab::wav(padded, data)).bits, 32);
  EXPECT_EQ(read_bytes(ab::wav(padded, data)), (std::vector<float>{-1.0f, 0x1p-23f}));

  auto floats = ab::wav_format(1, 4, true);
  floats.tag = 0xFFFE;
  floats.sub_tag = 3;
  EXPECT_TRUE(header_of(ab::wav(floats, ab::f32_samples({0.5f}))).is_float);

  auto other = ab::wav_format(1, 2);
  other.tag = 0xFFFE;
  other.sub_tag = 0x55;
  // The message names the sub-format, 0x55 = 85, and not the outer tag, which would be 65534.
  EXPECT_EQ(open_error(ab::wav(other, Bytes(2, 0))), "WAV format tag 85 with 2-byte samples is not supported");
}

TEST(AudioFileRead, AiffRatesRoundHalfAway) {
  // The rows at one half tell the rounding rules apart: half to even would turn 44100.5 into 44100
  // and 0.5 into 0, a refused rate. The largest rate accepted is 4294967294, so 4294967294.49
  // still passes because it rounds down, while 4294967295 is refused in the table of messages.
  const struct {
    double rate;
    std::uint32_t expected;
  } cases[] = {{44100.0, 44100}, {44100.4, 44100}, {44100.5, 44101}, {48000.0, 48000}, {0.5, 1},
               {8000.49, 8000}, {4294967294.0, 4294967294u}, {4294967294.49, 4294967294u}};
  for (const auto& c : cases) {
    EXPECT_EQ(header_of(aiff_with_rate(ab::extended80(c.rate))).sample_rate, c.expected) << c.rate;
  }
}

TEST(AudioFileRead, Extended80) {
  // The value is mantissa / 2^63 times 2 to the power of exponent - 16383. For 0x400E the power is
  // 15, and 0xAC44 in the top 16 bits is 44100 / 32768, so the product is 44100. In the
  // unnormalised row the mantissa is half as large and the exponent one higher, which gives the
  // same number.
  const struct {
    std::array<std::uint8_t, 10> bytes;
    double value;
  } cases[] = {
      {ab::extended80_raw(0x400E, 0xAC44ull << 48), 44100.0},
      {ab::extended80_raw(0x400E, 0xBB80ull << 48), 48000.0},
      {ab::extended80_raw(0x3FFF, 1ull << 63), 1.0},
      {ab::extended80_raw(0x3FFE, 1ull << 63), 0.5},
      {ab::extended80_raw(0xBFFF, 1ull << 63), -1.0},
      {ab::extended80_raw(0x0000, 0), 0.0},
      {ab::extended80_raw(0x8000, 0), 0.0},
      // An unnormalised mantissa still counts as written.
      {ab::extended80_raw(0x400F, 0xAC44ull << 47), 44100.0},
  };
  // The comparison treats 0.0 and -0.0 as equal, so the row with only the sign bit set does not
  // fix the sign of the zero.
  for (const auto& c : cases) EXPECT_EQ(pellam::extended80_to_f64(c.bytes), c.value) << c.value;
  EXPECT_TRUE(std::isinf(pellam::extended80_to_f64(ab::extended80_raw(0x7FFF, 1ull << 63))));
  // The largest exponent stands for an infinite scale, and a mantissa of 0 times infinity is NaN.
  // A range check on the rate has to refuse this as well, although ordered comparisons with NaN
  // are false on both sides.
  EXPECT_TRUE(std::isnan(pellam::extended80_to_f64(ab::extended80_raw(0x7FFF, 0))));
}

// ---- root and loop -----------------------------------------------------------------

struct MarkCase {
  // The root is a note number with a fraction, so 60.5 lies half a semitone above note 60. The
  // loop is a pair of frame positions whose end is one past the last frame played. An empty value
  // in a row demands that the header states none.
  const char* name;
  Bytes bytes;
  std::optional<float> root;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;
};

void expect_marks(const MarkCase& c) {
  const auto header = header_of(c.bytes);
  EXPECT_EQ(header.root, c.root) << c.name;
  EXPECT_EQ(header.loop, c.loop) << c.name;
}

TEST(AudioFileMarks, WavSamplerChunk) {
  const auto fmt = ab::wav_fmt(ab::wav_format(1, 2));
  const auto data = ab::wav_data(Bytes(400, 0));
  // Puts the smpl chunk behind the sample data, so the reader has to step over the data to find
  // it.
  const auto with = [&](ab::Chunk smpl) { return ab::riff({fmt, data, std::move(smpl)}); };
  // The fixed part of a smpl chunk takes 36 bytes and a loop record 24 more, so 59 bytes are one
  // short of a full record. The loop is dropped, yet the root from the fixed part still counts.
  auto short_smpl = ab::wav_smpl(60, 0, {{100, 199}});
  short_smpl.data.resize(59);  // the loop's end is past the bytes read
  // One byte less than the fixed part makes the whole chunk count for nothing. It does not refuse
  // the file, and it does not clear a root that an earlier smpl chunk gave.
  auto tiny_smpl = ab::wav_smpl(61, 0);
  tiny_smpl.data.resize(35);
  // 228 bytes are the fixed part and eight loop records, 36 + 8 x 24. The filler beyond that must
  // not change the root or the first loop.
  auto long_smpl = ab::wav_smpl(60, 0, {{1, 2}});
  long_smpl.data.resize(400, 0xAB);
  // The chunk states 199 as the last frame of the loop and the header gives 200, one past it. The
  // sum has to saturate: 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and put the end before the
  // start.
  const std::pair<std::uint32_t, std::uint32_t> loop(100, 200);
  // The fraction is a share of 2^32 semitones: 2147483648 is one half and 0x40000000 one quarter.
  // The largest fraction rounds up to a whole semitone in a float, so note 1 becomes 2.0. Notes
  // outside 1 to 127 give no root, but a loop in the same chunk still counts. A later complete
  // chunk replaces both values, even when it states neither.
  const MarkCase cases[] = {
      {"half a semitone", with(ab::wav_smpl(60, 2147483648u)), 60.5f, std::nullopt},
      {"note 0 gives no root", with(ab::wav_smpl(0, 0, {{100, 199}})), std::nullopt, loop},
      {"note 128 gives no root", with(ab::wav_smpl(128, 0)), std::nullopt, std::nullopt},
      {"note 127", with(ab::wav_smpl(127, 0)), 127.0f, std::nullopt},
      {"note 1 with the largest fraction", with(ab::wav_smpl(1, 0xFFFFFFFFu)), 2.0f, std::nullopt},
      {"fraction rounded in f32", with(ab::wav_smpl(69, 0x40000000u)), 69.25f, std::nullopt},
      {"the end is inclusive", with(ab::wav_smpl(60, 0, {{100, 199}, {5, 6}})), 60.0f, loop},
      {"a one-frame loop", with(ab::wav_smpl(60, 0, {{7, 7}})), 60.0f, std::pair(7u, 8u)},
      {"start after end", with(ab::wav_smpl(60, 0, {{200, 100}})), 60.0f, std::nullopt},
      {"the end saturates", with(ab::wav_smpl(60, 0, {{0, 0xFFFFFFFFu}})), 60.0f, std::pair(0u, 0xFFFFFFFFu)},
      {"no loops stated", with(ab::wav_smpl(60, 0, {{100, 199}}, 0)), 60.0f, std::nullopt},
      {"a loop stated but cut off", with(short_smpl), 60.0f, std::nullopt},
      {"a chunk of 35 bytes is ignored", with(tiny_smpl), std::nullopt, std::nullopt},
      {"bytes past 228 are not read", with(long_smpl), 60.0f, std::pair(1u, 3u)},
      {"before the data", ab::riff({ab::wav_smpl(62, 0, {{100, 199}}), fmt, data}), 62.0f, loop},
      {"the last chunk wins", ab::riff({fmt, ab::wav_smpl(62, 0, {{1, 2}}), data, ab::wav_smpl(0, 0)}), std::nullopt,
       std::nullopt},
      {"a short chunk replaces nothing", ab::riff({fmt, ab::wav_smpl(62, 0), data, tiny_smpl}), 62.0f, std::nullopt},
  };
  for (const auto& c : cases) expect_marks(c);
}

TEST(AudioFileMarks, AiffInstrumentAndMarkers) {
  auto c = comm(1, 16);
  c.frames = 300;
  const auto comm_chunk = ab::aiff_comm(c);
  const auto ssnd = ab::aiff_ssnd(Bytes(600, 0));
  // Each marker has an id, a position and a name. The name is stored with a count byte and padded
  // to an even length, so names of different lengths check that the reader steps to the next
  // marker correctly.
  const std::vector<ab::Marker> markers = {{1, 100, "start"}, {2, 200, "end"}, {3, 50, ""}};
  // INST and MARK follow in the order the case lists them. Both orders must give the same loop, so
  // the marker ids can't be settled while INST is being read.
  const auto with = [&](std::initializer_list<ab::Chunk> more) {
    std::vector<ab::Chunk> chunks = {comm_chunk, ssnd};
    chunks.insert(chunks.end(), more);
    return ab::form("AIFF", chunks);
  };
  // Seventy markers: only the first 64 count.
  std::vector<ab::Marker> many;
  // The position is four times the id, so a loop from marker 1 to marker 64 must come out as 4 to
  // 256. Names of odd and even length alternate to bring padding into the walk.
  for (std::int16_t i = 1; i <= 70; ++i) many.push_back({i, static_cast<std::uint32_t>(i * 4), i % 2 ? "odd" : "even"});
  // A marker position is used as it stands, without the step of one that the smpl chunk needs:
  // marker 2 lies at 200 and the loop ends at 200.
  const std::pair<std::uint32_t, std::uint32_t> loop(100, 200);
  // Detune is in hundredths of a semitone, so note 60 with -50 gives 59.5. Play modes 1 and 2 give
  // a loop and mode 0 none. Two ids that point to the same marker give an empty span and so no
  // loop. A MARK chunk that claims 5 markers but holds one keeps the file readable; the id that is
  // not there just leaves the loop out.
  const MarkCase cases[] = {
      {"detune below", with({ab::aiff_inst(60, -50)}), 59.5f, std::nullopt},
      {"detune above", with({ab::aiff_inst(60, 25)}), 60.25f, std::nullopt},
      {"base note 0", with({ab::aiff_inst(0, 10)}), std::nullopt, std::nullopt},
      {"base note is signed", with({ab::aiff_inst(-128, 0)}), std::nullopt, std::nullopt},
      {"sustain loop", with({ab::aiff_inst(60, 0, 1, 1, 2), ab::aiff_mark(markers)}), 60.0f, loop},
      {"markers before INST", with({ab::aiff_mark(markers), ab::aiff_inst(60, 0, 2, 1, 2)}), 60.0f, loop},
      {"loop without a root", with({ab::aiff_inst(0, 0, 1, 1, 2), ab::aiff_mark(markers)}), std::nullopt, loop},
      {"play mode 0", with({ab::aiff_inst(60, 0, 0, 1, 2), ab::aiff_mark(markers)}), 60.0f, std::nullopt},
      {"end id missing", with({ab::aiff_inst(60, 0, 1, 1, 9), ab::aiff_mark(markers)}), 60.0f, std::nullopt},
      {"start after end", with({ab::aiff_inst(60, 0, 1, 2, 3), ab::aiff_mark(markers)}), 60.0f, std::nullopt},
      {"start equal to end", with({ab::aiff_inst(60, 0, 1, 1, 1), ab::aiff_mark(markers)}), 60.0f, std::nullopt},
      {"no MARK", with({ab::aiff_inst(60, 0, 1, 1, 2)}), 60.0f, std::nullopt},
      {"markers of two chunks",
       with({ab::aiff_inst(60, 0, 1, 1, 2), ab::aiff_mark({{1, 100, "a"}}), ab::aiff_mark({{2, 200, "bc"}})}), 60.0f,
       loop},
      {"the first of a repeated id",
       with({ab::aiff_inst(60, 0, 1, 1, 2), ab::aiff_mark({{1, 100, "a"}, {2, 200, ""}, {1, 150, "b"}})}), 60.0f, loop},
      {"the 64th marker counts", with({ab::aiff_inst(60, 0, 1, 1, 64), ab::aiff_mark(many)}), 60.0f,
       std::pair(4u, 256u)},
      {"the 65th does not", with({ab::aiff_inst(60, 0, 1, 1, 65), ab::aiff_mark(many)}), 60.0f, std::nullopt},
      {"a count beyond the chunk", with({ab::aiff_inst(60, 0, 1, 1, 2), ab::aiff_mark({{1, 100, "a"}}, 5)}), 60.0f,
       std::nullopt},
      {"the last INST wins", with({ab::aiff_inst(60, 0), ab::aiff_inst(0, 0)}), std::nullopt, std::nullopt},
  };
  for (const auto& mark_case : cases) expect_marks(mark_case);
}

TEST(AudioFileMarks, AiffPositionsAreNotChecked) {
  // Marker positions are taken as they stand, even past the frames.
  auto c = comm(1, 16);
  const auto bytes = ab::form("AIFF", {ab::aiff_comm(c), ab::aiff_ssnd(Bytes(4, 0)), ab::aiff_inst(60, 0, 1, 1, 2),
                                       ab::aiff_mark({{1, 10, ""}, {2, 5000, ""}})});
  // The file holds two frames of data, yet the loop runs from 10 to 5000. A loop in the header is
  // therefore no proof that those frames exist, and code that plays it has to compare it with the
  // frame count.
  EXPECT_EQ(header_of(bytes).loop, std::pair(10u, 5000u));
}

// ---- data length -----------------------------------------------------------------

TEST(AudioFileData, WavDataSizeQuirks) {
  const auto fmt = ab::wav_fmt(ab::wav_format(1, 2));
  const Bytes five = ab::int_samples({1, 2, 3, 4, 5}, 2);
  // Eleven bytes hold five frames of 2 bytes and one byte over. The last byte must not turn into a
  // sample.
  Bytes five_and_a_half = five;
  five_and_a_half.push_back(0x7F);
  auto ragged = ab::wav_data(five_and_a_half, 1000);
  ragged.pad = false;  // the file ends inside a frame
  const auto later_smpl = ab::wav_smpl(64, 0);
  // A size of all ones means that the data runs to the end of the file. It then takes in the
  // trailing smpl chunk, 8 + 36 = 44 bytes or 22 more frames, and no root is found. A size of 0
  // means the same only when the RIFF size is itself 0 or all ones; in a normal RIFF it is an
  // empty chunk and the walk goes on. An odd size of 3 gives one frame, and its pad byte has to be
  // skipped to reach the smpl chunk.
  const struct {
    const char* name;
    Bytes bytes;
    std::uint64_t frames;
    std::optional<float> root;  // of a smpl after the data, when it is read
  } cases[] = {
      {"the stated size", ab::riff({fmt, ab::wav_data(five), later_smpl}), 5, 64.0f},
      {"past the end: the rest, whole frames", ab::riff({fmt, ragged}), 5, std::nullopt},
      {"all ones", ab::riff({fmt, ab::wav_data(five, 0xFFFFFFFFu), later_smpl}), 5 + 22, std::nullopt},
      {"0 in a RIFF of size 0", ab::riff({fmt, ab::wav_data(five, 0)}, 0), 5, std::nullopt},
      {"0 in a RIFF of all ones", ab::riff({fmt, ab::wav_data(five, 0)}, 0xFFFFFFFFu), 5, std::nullopt},
      {"0 in a normal RIFF", ab::riff({fmt, ab::wav_data({}, 0), later_smpl}), 0, 64.0f},
      {"an odd size and its pad byte", ab::riff({fmt, ab::wav_data(Bytes{1, 0, 2}), later_smpl}), 1, 64.0f},
      {"data before fmt", ab::riff({ab::wav_data(five), fmt}), 5, std::nullopt},
      {"the last data wins", ab::riff({fmt, ab::wav_data(Bytes(20, 0)), ab::wav_data(five)}), 5, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto header = header_of(c.bytes);
    EXPECT_EQ(header.frames, c.frames) << c.name;
    EXPECT_EQ(header.root, c.root) << c.name;
    // The files are mono, so samples and frames are the same number. Blocks of 2 make the
    // five-frame files end on a part block.
    EXPECT_EQ(read_bytes(c.bytes, 2).size(), c.frames) << c.name;
  }
  // The data that runs to the end holds the trailing chunk's bytes too:
  // what the file says is all that is known.
  const auto rest = read_bytes(ab::riff({fmt, ab::wav_data(five, 0xFFFFFFFFu), later_smpl}));
  EXPECT_EQ(rest[4], 5.0f / 32768.0f);
  // The first sample after the real ones is made of the first two letters of the smpl id. Read as
  // little-endian this is 0x6D73, or 28019 / 32768.
  EXPECT_EQ(rest[5], static_cast<float>('s' | ('m' << 8)) / 32768.0f);
}

TEST(AudioFileData, AiffDataLength) {
  const Bytes data = ab::int_samples({100, 200, 300, 400}, 2, true);
  auto c = comm(1, 16);
  // The frame count is the smaller of the COMM count and the whole frames in the data. The SSND
  // size includes 8 bytes for its offset and block size fields: 8 + 4 leaves two frames, 8 + 5
  // leaves two frames and a spare byte, and 8 alone leaves none. A size past the end of the file
  // is cut back to the bytes that are there.
  const struct {
    const char* name;
    std::uint32_t comm_frames;
    ab::Chunk ssnd;
    std::vector<float> samples;
  } cases[] = {
      {"the COMM count", 4, ab::aiff_ssnd(data), {100, 200, 300, 400}},
      {"fewer frames in COMM", 3, ab::aiff_ssnd(data), {100, 200, 300}},
      {"a count of four billion", 4000000000u, ab::aiff_ssnd(data), {100, 200, 300, 400}},
      {"an offset into the block", 4, ab::aiff_ssnd(data, 6), {100, 200, 300, 400}},
      {"a size shorter than the data", 4, ab::aiff_ssnd(data, 0, 8 + 4), {100, 200}},
      {"a size past the end", 4, ab::aiff_ssnd(data, 0, 0x7FFFFFFF), {100, 200, 300, 400}},
      {"an offset past the size", 4, ab::aiff_ssnd(data, 0, 8), {}},
      {"an odd size", 4, ab::aiff_ssnd(data, 0, 8 + 5), {100, 200}},
  };
  for (const auto& d : cases) {
    c.frames = d.comm_frames;
    const auto bytes = ab::form("AIFF", {ab::aiff_comm(c), d.ssnd});
    auto got = read_bytes(bytes, 3);
    // Multiplying by 32768 undoes the division exactly, since a power of two changes only the
    // exponent of the float. The rows can then list the stored integers.
    for (auto& v : got) v *= 32768.0f;
    EXPECT_EQ(got, d.samples) << d.name;
  }
  // An offset that points past the file leaves no data.
  auto far = ab::aiff_ssnd(data);
  // The first byte is the top byte of the big-endian offset, which becomes 0x10000000, or
  // 268435456 bytes. The file still opens, with 0 frames.
  far.data[0] = 0x10;
  c.frames = 4;
  EXPECT_EQ(header_of(ab::form("AIFF", {ab::aiff_comm(c), far})).frames, 0u);
}

TEST(AudioFileData, OddChunksArePaddedInBothContainers) {
  // Five bytes of data call for one pad byte. Placed before, between and after the needed chunks,
  // it puts the rest of the walk off by one if the pad is not skipped.
  ab::Chunk odd{"junk", Bytes(5, 0xAA)};
  const auto wav = ab::riff({odd, ab::wav_fmt(ab::wav_format(1, 1)), odd, ab::wav_data(Bytes{0x80, 0xC0, 0x40}), odd});
  // WAV bytes are unsigned around 128, so 0xC0 gives (192 - 128) / 128 = 0.5. The same byte in the
  // AIFF file below is signed and gives -0.5.
  EXPECT_EQ(read_bytes(wav), (std::vector<float>{0.0f, 0.5f, -0.5f}));
  auto c = comm(1, 8);
  c.frames = 3;
  const auto aiff = ab::form("AIFF", {odd, ab::aiff_comm(c), odd, ab::aiff_ssnd(Bytes{0x40, 0xC0, 0x00}), odd});
  EXPECT_EQ(read_bytes(aiff), (std::vector<float>{0.5f, -0.5f, 0.0f}));
  // Without the pad byte the walk loses its way, and the chunk after it is
  // not found.
  ab::Chunk unpadded = odd;
  unpadded.pad = false;
  // The reader steps over 6 bytes for a chunk of 5 and lands on the second letter of the fmt id.
  // It does not search for the next known id, so the chunk counts as missing.
  EXPECT_EQ(open_error(ab::riff({unpadded, ab::wav_fmt(ab::wav_format(1, 1)), ab::wav_data(Bytes(2, 0))})),
            "no fmt chunk");
}

TEST(AudioFileData, BlockSizesGiveTheSameSamples) {
  std::vector<std::int32_t> values;
  // 7919 is odd, so the products stay distinct modulo 65536 for this many values. No two samples
  // are alike, and a block that is repeated, dropped or moved shows in the comparison.
  for (int i = 0; i < 3001; ++i) values.push_back((i * 7919) % 65536 - 32768);
  const auto bytes = ab::wav(ab::wav_format(1, 2), ab::int_samples(std::span(values), 2));
  const auto whole = read_bytes(bytes, 1 << 20);
  ASSERT_EQ(whole.size(), values.size());
  // The sizes include one that leaves a single frame for the last block (1000), one that matches
  // the file exactly (3001) and one that asks for a frame more than there is (3002).
  for (std::size_t block : {1, 2, 3, 1000, 3001, 3002}) EXPECT_EQ(read_bytes(bytes, block), whole) << block;

  auto reader = open_bytes(bytes);
  ASSERT_TRUE(reader.has_value());
  std::vector<float> out = {9.0f};
  // Asking for 0 frames returns 0 without using up any data, as the next call shows. A result of 0
  // therefore means the end only when at least one frame was asked for.
  EXPECT_EQ((*reader)->read_frames(out, 0), 0u);
  EXPECT_EQ((*reader)->read_frames(out, 5000), 3001u);
  EXPECT_EQ(out.front(), 9.0f);  // appended, not replaced
  // The end is lasting: further calls go on giving 0, without an error and without adding samples.
  EXPECT_EQ((*reader)->read_frames(out, 5000), 0u);
  EXPECT_EQ((*reader)->read_frames(out, 5000), 0u);
  EXPECT_EQ(out.size(), 3002u);
}

// A source that counts its reads, to see that large blocks are not copied
// through the read buffer.
class CountingSource final : public pellam::ByteSource {
 public:
  explicit CountingSource(Bytes bytes) : inner_(pellam::memory_source(bytes)) {}
  std::uint64_t size() const override { return inner_->size(); }
  std::expected<void, std::string> seek(std::uint64_t offset) override { return inner_->seek(offset); }
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    // The count goes up before the call is passed on, so a read that fails or finds the end counts
    // too. Calls to seek and size are not counted.
    ++(*reads_);
    return inner_->read(out);
  }
  // The counter is shared because the source is moved into the reader. A test copies this pointer
  // first and can then read the count while the reader owns the source.
  std::shared_ptr<int> reads_ = std::make_shared<int>(0);

 private:
  std::unique_ptr<pellam::ByteSource> inner_;
};

TEST(AudioFileData, LargeBlocksBypassTheReadBuffer) {
  const std::vector<std::int32_t> values(100000, 1234);
  auto source = std::make_unique<CountingSource>(ab::wav(ab::wav_format(2, 2), ab::int_samples(std::span(values), 2)));
  // This copy has to be taken before the source is moved away below, since the pointer to it is
  // empty afterwards.
  auto reads = source->reads_;
  auto reader = pellam::open_audio_source(std::move(source));
  ASSERT_TRUE(reader.has_value());
  // Opening the file needs reads of its own. Keeping their number apart limits the check to what
  // the one large block costs.
  const int opening_reads = *reads;
  std::vector<float> out;
  // 100000 values in stereo are 50000 frames, or 200000 bytes, and one call asks for them all.
  EXPECT_EQ((*reader)->read_frames(out, 50000), 50000u);
  // One read straight into the block, and one more that finds the end.
  EXPECT_LE(*reads - opening_reads, 2);
  EXPECT_EQ(out[99999], 1234.0f / 32768.0f);
}

TEST(AudioFileData, ChunksAndMarkersAreWalkedInsideTheReadBuffer) {
  std::vector<ab::Chunk> chunks;
  // Lengths from 0 to 6 mix empty, odd and even chunks, so the walk steps over pad bytes again and
  // again.
  for (int i = 0; i < 500; ++i) chunks.push_back({"junk", Bytes(static_cast<std::size_t>(i % 7), 0)});
  std::vector<ab::Marker> markers;
  // Position and id are equal, so the loop from marker 3 to marker 64 has to come out as 3 to 64.
  // The hundred MARK chunks repeat the same ids, and the first of each counts.
  for (std::int16_t i = 1; i <= 64; ++i) markers.push_back({i, static_cast<std::uint32_t>(i), "m"});
  for (int i = 0; i < 100; ++i) chunks.push_back(ab::aiff_mark(markers));
  auto c = comm(1, 16);
  c.frames = 2;
  chunks.push_back(ab::aiff_comm(c));
  chunks.push_back(ab::aiff_inst(60, 0, 1, 3, 64));
  chunks.push_back(ab::aiff_ssnd(ab::int_samples({4, 5}, 2, true)));
  const Bytes bytes = ab::form("AIFF", chunks);
  // The limit on reads holds only while the whole file fits into one buffer. If the buffer is made
  // smaller, the test stops here with a clear cause and not at the count below.
  ASSERT_LT(bytes.size(), pellam::BufferedSource::kBufferBytes);
  auto source = std::make_unique<CountingSource>(bytes);
  auto reads = source->reads_;
  auto reader = pellam::open_audio_source(std::move(source));
  ASSERT_TRUE(reader.has_value()) << reader.error();
  EXPECT_EQ((*reader)->header().loop, std::pair(3u, 64u));
  // The magic, one buffer's fill, and the end.
  EXPECT_LE(*reads, 3);
  std::vector<float> out;
  // The samples must still be right after the walk has gone through the buffer: reading has to
  // start at the data and not where the walk ended.
  EXPECT_EQ((*reader)->read_frames(out, 10), 2u);
  EXPECT_EQ(out, (std::vector<float>{4.0f / 32768.0f, 5.0f / 32768.0f}));
}

// ---- claims larger than the file ------------------------------------------------

TEST(AudioFileData, HugeStatedSizesStayWithinTheFile) {
  // Six 16-bit samples in stereo are three frames, and both files must come down to that number.
  // The AIFF file gets the same little-endian bytes, which does no harm because only frames are
  // counted here.
  const Bytes samples = ab::int_samples({1, 2, 3, 4, 5, 6}, 2);
  auto c = comm(2, 16);
  c.frames = 4000000000u;
  // 0xFFFFFFF0 is an ordinary size and not the all-ones mark, so the WAV row relies on the size
  // being cut back to the end of the file.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"WAV data of 0xFFFFFFF0 bytes", ab::riff({ab::wav_fmt(ab::wav_format(2, 2)), ab::wav_data(samples, 0xFFFFFFF0u)})},
      {"AIFF of four billion frames", ab::form("AIFF", {ab::aiff_comm(c), ab::aiff_ssnd(samples, 0, 0xFFFFFFF0u)})},
  };
  for (const auto& h : cases) {
    auto reader = open_bytes(h.bytes);
    ASSERT_TRUE(reader.has_value()) << h.name << ": " << reader.error();
    EXPECT_EQ((*reader)->header().frames, 3u) << h.name;
    std::vector<float> out;
    std::uint64_t frames = 0;
    for (;;) {
      // The largest size_t as a block would overflow when multiplied by the 4 bytes of a frame.
      // The reader has to limit the request to the frames that are left before it works out a byte
      // count.
      auto got = (*reader)->read_frames(out, std::numeric_limits<std::size_t>::max());
      ASSERT_TRUE(got.has_value());
      if (*got == 0) break;
      frames += *got;
    }
    EXPECT_EQ(frames, 3u) << h.name;
    // The size of the scratch memory can be asked only of a PcmReader, so the cast has to succeed
    // for both containers. The bound shows that memory follows the size of the file and not the
    // claimed size or the requested block.
    auto* pcm = dynamic_cast<pellam::PcmReader*>(reader->get());
    ASSERT_NE(pcm, nullptr);
    EXPECT_LE(pcm->scratch_bytes(), h.bytes.size()) << h.name;
  }
}

// ---- broken files -----------------------------------------------------------------

std::vector<std::pair<std::string, Bytes>> sample_files() {
  auto stereo_float = ab::wav_format(2, 4, true);
  auto ext24 = ab::wav_format(2, 3);
  ext24.tag = 0xFFFE;
  auto aifc = comm(2, 16, "sowt");
  aifc.frames = 3;
  auto marked = comm(1, 24);
  marked.frames = 4;
  return {
      {"wav 8-bit", ab::wav(ab::wav_format(1, 1), {0, 128, 255, 7, 9})},
      {"wav float with smpl", ab::riff({ab::wav_fmt(stereo_float), ab::wav_data(ab::f32_samples({0.5f, -0.5f, 2.0f, kNaN})),
                                        ab::wav_smpl(60, 123, {{1, 2}})})},
      {"wav extensible 24", ab::riff({ab::wav_smpl(70, 5), ab::wav_fmt(ext24), ab::wav_data(Bytes(13, 0x55))})},
      {"wav double", ab::wav(ab::wav_format(1, 8, true), ab::f64_samples({1e300, 0.25, -0.5}))},
      {"aifc sowt", ab::form("AIFC", {ab::aiff_comm(aifc), ab::aiff_ssnd(Bytes(12, 0x11), 4)})},
      {"aiff with INST and MARK",
       ab::form("AIFF", {ab::aiff_mark({{1, 1, "a"}, {2, 3, "bb"}}), ab::aiff_comm(marked),
                         ab::aiff_inst(60, -20, 1, 1, 2), ab::aiff_ssnd(Bytes(12, 0x80))})},
      {"aifc fl64", ab::aiff(comm(1, 64, "fl64"), ab::f64_samples({0.5, -0.5}, true))},
  };
}

TEST(AudioFileBroken, CutAndFlippedFilesFailWithAMessageOrStayInsideTheData) {
  for (const auto& [name, bytes] : sample_files()) {
    // A sample that does not open whole would make its damaged copies pass for the wrong reason,
    // so the test stops at once.
    ASSERT_TRUE(open_bytes(bytes).has_value()) << name << ": " << open_error(bytes);
    // The lengths run from 0 to one byte less than the file, so each copy really lacks something.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      reader_checks::expect_sound_outcome(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)),
                           name + " cut at " + std::to_string(cut));
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      // The three masks change the lowest bit, the highest bit and all bits of a byte. In a size
      // field this gives values that are slightly off as well as values far beyond the file.
      for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        // A fresh copy for each flip keeps the damage to one byte, so the name printed on failure
        // describes the file completely.
        Bytes changed = bytes;
        changed[at] ^= flip;
        reader_checks::expect_sound_outcome(changed, name + " with byte " + std::to_string(at) + " ^ " + std::to_string(flip));
      }
    }
  }
}

// ---- files on disk --------------------------------------------------------------------

class AudioFilePath : public ::testing::Test {
 protected:
  // Eight random letters in the folder name keep test runs apart, including those that run at the
  // same time. GoogleTest builds the fixture anew for each test, so each one gets its own folder.
  AudioFilePath() {
    std::array<std::uint8_t, 8> random{};
    platform::random_bytes(random);
    std::string name = "trelk-audio-file-test-";
    for (auto b : random) name += static_cast<char>('a' + b % 26);
    folder_ = platform::temp_dir() / name;
    std::filesystem::create_directories(folder_);
  }
  ~AudioFilePath() override {
    // The overload with an error code does not throw. An exception that left this destructor would
    // end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string write(const std::string& name, const Bytes& bytes) {
    const auto path = folder_ / platform::path_from_utf8(name);
    // The stream is a temporary and is closed at the end of this statement, so the bytes have been
    // handed over before a test opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return platform::path_to_utf8(path);
  }
  std::string utf8(const std::filesystem::path& path) const { return platform::path_to_utf8(path); }
  std::filesystem::path folder_;
};

TEST_F(AudioFilePath, OpensAndProbesAFile) {
  const Bytes bytes = ab::riff({ab::wav_fmt(ab::wav_format(1, 2, false, 96000)),
                                ab::wav_data(ab::int_samples({16384, -16384}, 2)), ab::wav_smpl(57, 0)});
  // The name has a space and a letter outside ASCII, given as its two UTF-8 bytes. It checks that
  // paths are taken as UTF-8 on each platform.
  const auto path = write("kick \xc3\xa9.wav", bytes);
  auto header = pellam::probe_audio_file(path);
  ASSERT_TRUE(header.has_value()) << header.error();
  EXPECT_EQ(header->sample_rate, 96000u);
  EXPECT_EQ(header->frames, 2u);
  EXPECT_EQ(header->root, 57.0f);
  EXPECT_EQ(header->file_length, bytes.size());
  auto reader = pellam::open_audio_file(path);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  EXPECT_EQ(read_all(**reader), (std::vector<float>{0.5f, -0.5f}));

  // A failure inside the file gives the bare message. The refusals in the next test, which concern
  // the path itself, put the path in front.
  EXPECT_EQ(error_of(pellam::probe_audio_file(write("short.wav", {'R', 'I'}))), "the file is shorter than a header");
}

TEST_F(AudioFilePath, OnlyRegularFilesAreOpened) {
  std::vector<std::filesystem::path> refused = {folder_};
#ifndef _WIN32
  // A named pipe without a writer would stall the loader for good.
  const auto fifo = folder_ / "pipe.wav";
  // Opening a pipe for reading waits for a writer, so the reader has to look at the kind of file
  // before it opens it. In the wrong order this test would hang and not fail.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  refused.push_back(fifo);
#endif
  for (const auto& path : refused) {
    EXPECT_EQ(error_of(pellam::open_audio_file(utf8(path))), utf8(path) + ": not a regular file");
    EXPECT_EQ(error_of(pellam::probe_audio_file(utf8(path))), utf8(path) + ": not a regular file");
  }
  const auto missing = utf8(folder_ / "missing.wav");
  const auto error = error_of(pellam::open_audio_file(missing));
  // rfind with position 0 can match only at the start, so this checks that the message begins with
  // the path. The next line asks for some text after it but leaves the wording open.
  EXPECT_EQ(error.rfind(missing + ": ", 0), 0u) << error;
  EXPECT_GT(error.size(), missing.size() + 2);
}

// ---- small functions -------------------------------------------------------------------

TEST(AudioFileNames, AudioSuffixes) {
  // Case does not matter, only the last suffix counts, and spaces are not trimmed. The bare name
  // ".wav" has to count as audio, although std::filesystem::path::extension() gives an empty
  // result for it.
  const struct {
    const char* name;
    bool audio;
  } cases[] = {{"a.wav", true},       {"a.WAV", true},      {"b.Wave", true},  {"c.aif", true},   {"c.AIFF", true},
               {"d.aifc", true},      {"e.FLAC", true},     {"x.tar.wav", true}, {".wav", true},  {"wav", false},
               {"", false},           {"a.wav.txt", false}, {"a.mp3", false},  {"a.", false},    {"a.wa", false},
               {"a.wavx", false},     {"a. wav", false},    {"a.flac ", false}};
  for (const auto& c : cases) EXPECT_EQ(pellam::is_audio_suffix(c.name), c.audio) << c.name;
}

TEST(AudioFileNames, ChannelCounts) {
  EXPECT_TRUE(pellam::check_channel_count(1).has_value());
  EXPECT_TRUE(pellam::check_channel_count(2).has_value());
  EXPECT_EQ(error_of(pellam::check_channel_count(0)), "the file has no channels");
  EXPECT_EQ(error_of(pellam::check_channel_count(3)), "3 channels: a Recording is mono or stereo");
  // 65535 is also what a channel count of -1 in an AIFF file turns into.
  EXPECT_EQ(error_of(pellam::check_channel_count(65535)), "65535 channels: a Recording is mono or stereo");
}

TEST(AudioFileConvert, ConvertersByKindAndByteOrder) {
  using pellam::SampleKind;
  // The five bytes of the "i16 le" row hold two samples, and the odd byte is dropped. Floats too
  // small for the normal range, such as 1e-40, are kept as they are. For doubles, 3.5e38 lies
  // above the largest float and becomes 0 like NaN and infinity, while 1e-300 rounds to 0 because
  // it is too small.
  const struct {
    const char* name;
    SampleKind kind;
    bool big_endian;
    Bytes bytes;
    std::vector<float> values;
  } cases[] = {
      {"u8", SampleKind::U8, false, {0x00, 0x80, 0xFF}, {-1.0f, 0.0f, 0.9921875f}},
      {"i8", SampleKind::I8, true, {0x80, 0x00, 0x7F}, {-1.0f, 0.0f, 0.9921875f}},
      {"i16 le", SampleKind::I16, false, {0x00, 0x80, 0xFF, 0x7F, 0x01}, {-1.0f, 32767.0f / 32768.0f}},
      {"i16 be", SampleKind::I16, true, {0x80, 0x00, 0x7F, 0xFF}, {-1.0f, 32767.0f / 32768.0f}},
      {"i24 le", SampleKind::I24, false, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40}, {-0x1p-23f, 0.5f}},
      {"i24 be", SampleKind::I24, true, {0xFF, 0xFF, 0xFF, 0x40, 0x00, 0x00}, {-0x1p-23f, 0.5f}},
      {"i32 le", SampleKind::I32, false, {0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x00}, {1.0f, 0x1p-31f}},
      {"i32 be", SampleKind::I32, true, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, {-1.0f, 0x1p-31f}},
      {"f32 le", SampleKind::F32, false, ab::f32_samples({1.5f, -kInf, 1e-40f}), {1.5f, 0.0f, 1e-40f}},
      {"f32 be", SampleKind::F32, true, ab::f32_samples({-2.5f, kNaN}, true), {-2.5f, 0.0f}},
      {"f64 le", SampleKind::F64, false, ab::f64_samples({0.1, 3.5e38, -1e300}), {0.1f, 0.0f, 0.0f}},
      {"f64 be", SampleKind::F64, true, ab::f64_samples({-0.1, 1e-300}, true), {-0.1f, 0.0f}},
  };
  for (const auto& c : cases) {
    // The value already in the vector has to stay in front, which shows that the converter appends
    // and does not clear.
    std::vector<float> out = {7.0f};
    pellam::convert_samples(c.kind, c.big_endian, c.bytes, out);
    std::vector<float> expected = {7.0f};
    expected.insert(expected.end(), c.values.begin(), c.values.end());
    EXPECT_EQ(out, expected) << c.name;
  }
  // The named converters are the same functions.
  std::vector<float> out;
  // The first three bytes are 0x800000 in little-endian order, which is -8388608 and gives -1.0.
  // The fourth byte starts a sample that is not complete and is left out.
  pellam::i24_samples_to_f32(Bytes{0x00, 0x00, 0x80, 0x01}, false, out);
  EXPECT_EQ(out, std::vector<float>{-1.0f});
}

}  // namespace
