// libFLAC as the oracle for our decoder: every corpus file and every stream
// the test writer makes decode to the same integers, and the reader's
// samples are those integers scaled.

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/pellam/pellam-material/audio_file.h"
#include "engine/pellam/pellam-material/flac_decoder.h"
#include "engine/pellam/pellam-material/tests/flac_writer.h"

namespace pellam {
namespace {

// Decodes each stream twice, once with libFLAC and once with our decoder, into one list of 64-bit
// integers per channel, and compares the lists exactly. libflac_decode hands libFLAC the address
// of an OracleDecode, and the callbacks fill that struct while the process call runs. our_decode
// instead pulls blocks in a loop until an empty one arrives. One test feeds both sides from corpus
// files and also checks the audio reader; the other feeds them from memory.
struct OracleDecode {
  std::vector<std::vector<std::int64_t>> channels;
  unsigned bits = 0;
  bool ok = false;
  // For decoding from memory.
  const std::vector<std::uint8_t>* bytes = nullptr;
  // Read position in bytes; it never passes the end, so the subtraction in oracle_read can't wrap.
  std::size_t at = 0;
};

FLAC__StreamDecoderWriteStatus oracle_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                            const FLAC__int32* const buffer[], void* data) {
  auto* d = static_cast<OracleDecode*>(data);
  // Runs for every frame; with an unchanged channel count the resize keeps the samples gathered so
  // far.
  d->channels.resize(frame->header.channels);
  d->bits = frame->header.bits_per_sample;
  for (unsigned c = 0; c < frame->header.channels; ++c)
    d->channels[c].insert(d->channels[c].end(), buffer[c], buffer[c] + frame->header.blocksize);
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void oracle_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
  // libFLAC can report an error, resynchronise and still finish, so the process call's result
  // alone would miss it. Nothing raises the flag again afterwards.
  static_cast<OracleDecode*>(data)->ok = false;
}

FLAC__StreamDecoderReadStatus oracle_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes,
                                          void* data) {
  auto* d = static_cast<OracleDecode*>(data);
  // *bytes arrives as the buffer's capacity and leaves as the count delivered. With 10000 bytes
  // and a capacity of 8192, the calls give 8192, then 1808, then 0, which ends the stream.
  const std::size_t n = std::min(*bytes, d->bytes->size() - d->at);
  std::memcpy(buffer, d->bytes->data() + d->at, n);
  d->at += n;
  *bytes = n;
  return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// libFLAC's decode; ok is false when it reported any error.
OracleDecode libflac_decode(const std::string& path, const std::vector<std::uint8_t>* bytes) {
  OracleDecode d;
  d.bytes = bytes;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  // Set before init and processing, since from there on it is only ever lowered.
  d.ok = true;
  // The four null callbacks are seek, tell, length and eof, which a purely sequential read can do
  // without. The path is used only when bytes is null.
  const auto init = bytes ? FLAC__stream_decoder_init_stream(decoder, oracle_read, nullptr, nullptr, nullptr, nullptr,
                                                             oracle_write, nullptr, oracle_error, &d)
                          : FLAC__stream_decoder_init_file(decoder, path.c_str(), oracle_write, nullptr, oracle_error, &d);
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK || !FLAC__stream_decoder_process_until_end_of_stream(decoder))
    d.ok = false;
  FLAC__stream_decoder_delete(decoder);
  return d;
}

struct OurDecode {
  std::vector<std::vector<std::int64_t>> channels;
  std::string error;
};

// Takes over the source. An empty error means success; on failure the channels keep whatever was
// decoded before it.
OurDecode our_decode(std::unique_ptr<ByteSource> source) {
  OurDecode out;
  FlacDecoder decoder(std::move(source));
  auto info = decoder.open();
  if (!info) {
    out.error = info.error();
    return out;
  }
  out.channels.resize(info->channels);
  std::vector<std::int32_t> block;
  for (;;) {
    auto b = decoder.next_block(block);
    if (!b) {
      out.error = b.error();
      return out;
    }
    if (b->frames == 0) return out;
    // The block is planar: with 2 channels of 4096 frames, channel 1 is elements 4096 to 8191.
    for (std::uint32_t c = 0; c < b->channels; ++c)
      out.channels[c].insert(out.channels[c].end(), block.begin() + static_cast<std::ptrdiff_t>(c * b->frames),
                             block.begin() + static_cast<std::ptrdiff_t>((c + 1) * b->frames));
  }
}

#ifdef TRELK_MATERIAL_CORPUS
std::vector<std::string> corpus_flac_files() {
  std::vector<std::string> files;
  const std::filesystem::path dir = std::filesystem::path(TRELK_MATERIAL_CORPUS) / "flac";
  if (std::filesystem::exists(dir))
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".flac") files.push_back(e.path().string());
  // Directory iteration has no specified order; sorting keeps runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FlacOracle, EveryCorpusFileDecodesToLibflacsIntegers) {
  const auto files = corpus_flac_files();
  ASSERT_GE(files.size(), 40u) << "the FLAC corpus is missing";
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const OracleDecode want = libflac_decode(path, nullptr);
    ASSERT_TRUE(want.ok);
    auto source = open_file_source(path);
    ASSERT_TRUE(source.has_value()) << source.error();
    const OurDecode got = our_decode(std::move(*source));
    ASSERT_EQ(got.error, "");
    EXPECT_TRUE(got.channels == want.channels);

    // The reader's samples are the same integers over 2^(bits − 1).
    if (want.bits < 8) continue;
    auto reader = open_audio_file(path);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    const AudioHeader& h = (*reader)->header();
    EXPECT_EQ(h.container, ContainerKind::Flac);
    // At 8 bits or more oracle_write has run at least once, so channels[0] exists.
    EXPECT_EQ(h.frames, want.channels[0].size());
    std::vector<float> samples;
    for (;;) {
      // The loop relies on read_frames appending to samples, as the size check below expects the
      // whole file.
      auto n = (*reader)->read_frames(samples, 10000);
      ASSERT_TRUE(n.has_value()) << n.error();
      if (*n == 0) break;
    }
    const std::size_t channels = want.channels.size();
    ASSERT_EQ(samples.size(), want.channels[0].size() * channels);
    // For 16 bits the scale is 32768, so -32768 becomes -1.0 and 16384 becomes 0.5.
    const double scale = static_cast<double>(std::uint64_t{1} << (want.bits - 1));
    // Mismatches are counted so that a bad file gives one failure, not one per sample. The reader
    // interleaves: in stereo, sample 5 is channel 1, frame 2.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
      wrong += samples[i] != static_cast<float>(static_cast<double>(want.channels[i % channels][i / channels]) / scale);
    EXPECT_EQ(wrong, 0u);
  }
}
#endif

// Needs no corpus, so it is built even without TRELK_MATERIAL_CORPUS.
TEST(FlacOracle, EveryWrittenStreamDecodesToLibflacsIntegers) {
  for (const auto& [name, spec] : test::flac_feature_streams()) {
    SCOPED_TRACE(name);
    const auto bytes = test::write_flac(spec);
    const OracleDecode want = libflac_decode("", &bytes);
    ASSERT_TRUE(want.ok);
    const OurDecode got = our_decode(memory_source(bytes));
    ASSERT_EQ(got.error, "");
    EXPECT_TRUE(got.channels == want.channels);
  }
}

}  // namespace
}  // namespace pellam
