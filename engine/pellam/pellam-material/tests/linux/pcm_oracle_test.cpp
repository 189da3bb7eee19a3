// Our WAV and AIFF readers against libsndfile on the files sox writes.

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-material/audio_file.h"
#include "engine/pellam/pellam-material/tests/reader_checks.h"

namespace {

namespace fs = std::filesystem;

// The sort gives a stable order of failures, since directory_iterator promises none. Subfolders
// are not entered.
std::vector<fs::path> corpus_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(TRELK_MATERIAL_CORPUS) / "pcm")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What libsndfile makes of a file, in our coding: integers come left-aligned
// in 32 bits, so x * 2^-31 in double, rounded to f32, is exactly the value
// of every integer width; floats and doubles are rounded to f32 and the
// non-finite ones become 0.
struct Oracle {
  SF_INFO info{};
  std::vector<float> samples;
  std::uint16_t bits = 0;
  bool is_float = false;
};

// The function returns a value, so the ASSERT macros, which need a void function, cannot be used
// here. A failed open is recorded by EXPECT and answered with an Oracle without samples, before
// the null handle is used.
Oracle read_with_sndfile(const fs::path& path) {
  Oracle oracle;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &oracle.info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return oracle;
  const auto count = static_cast<std::size_t>(oracle.info.frames * oracle.info.channels);
  // The mask strips the container and byte order from the format, leaving the sample coding.
  switch (oracle.info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: oracle.bits = 8; break;
    case SF_FORMAT_PCM_16: oracle.bits = 16; break;
    case SF_FORMAT_PCM_24: oracle.bits = 24; break;
    case SF_FORMAT_PCM_32: oracle.bits = 32; break;
    case SF_FORMAT_FLOAT: oracle.bits = 32; oracle.is_float = true; break;
    case SF_FORMAT_DOUBLE: oracle.bits = 64; oracle.is_float = true; break;
    default: ADD_FAILURE() << path << ": a coding the corpus should not hold"; break;
  }
  if (oracle.is_float) {
    // Reading 32-bit floats as double and narrowing them again is exact, while doubles are rounded
    // once. The finite test comes after the narrowing, so it judges the f32 result that is
    // compared later.
    std::vector<double> values(count);
    EXPECT_EQ(sf_readf_double(file, values.data(), oracle.info.frames), oracle.info.frames) << path;
    for (double v : values) {
      const auto f = static_cast<float>(v);
      oracle.samples.push_back(std::isfinite(f) ? f : 0.0f);
    }
  } else {
    std::vector<int> values(count);
    EXPECT_EQ(sf_readf_int(file, values.data(), oracle.info.frames), oracle.info.frames) << path;
    // A 16-bit -32768 arrives as -2^31 and becomes -1.0. The double holds all 32 bits, so the one
    // rounding is the cast to float: the largest 32-bit value, 2^31 - 1, ends as 1.0f.
    for (int v : values) oracle.samples.push_back(static_cast<float>(static_cast<double>(v) * 0x1p-31));
  }
  sf_close(file);
  return oracle;
}

TEST(PcmOracle, EveryCorpusFileReadsAsLibsndfileReadsIt) {
  const auto files = corpus_files();
  // Two channel counts of fifteen codings and containers, and four files
  // with too many channels.
  ASSERT_EQ(files.size(), 34u);
  int compared = 0;
  int refused = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Oracle oracle = read_with_sndfile(path);
    auto reader = pellam::open_audio_file(path.string());
    // A file with more than two channels must be refused at opening, with the count in the
    // message, so there are no samples to compare.
    if (oracle.info.channels > 2) {
      ASSERT_FALSE(reader.has_value());
      EXPECT_EQ(reader.error(), std::to_string(oracle.info.channels) + " channels: a Recording is mono or stereo");
      ++refused;
      continue;
    }
    ASSERT_TRUE(reader.has_value()) << reader.error();
    const auto& header = (*reader)->header();
    EXPECT_EQ(header.channels, oracle.info.channels);
    EXPECT_EQ(header.sample_rate, static_cast<std::uint32_t>(oracle.info.samplerate));
    EXPECT_EQ(header.frames, static_cast<std::uint64_t>(oracle.info.frames));
    EXPECT_EQ(header.bits, oracle.bits);
    EXPECT_EQ(header.is_float, oracle.is_float);
    EXPECT_EQ(header.file_length, fs::file_size(path));
    // libsndfile reports the extensible WAV header as a type of its own; both types must come out
    // as Wav, and the rest of the corpus as Aiff.
    const int type = oracle.info.format & SF_FORMAT_TYPEMASK;
    const bool wav = type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX;
    EXPECT_EQ(header.container, wav ? pellam::ContainerKind::Wav : pellam::ContainerKind::Aiff);

    // The vector is not cleared between calls, so read_frames has to append to it; a count of 0
    // marks the end of the data.
    std::vector<float> ours;
    for (;;) {
      auto got = (*reader)->read_frames(ours, 1000);
      ASSERT_TRUE(got.has_value()) << got.error();
      if (*got == 0) break;
    }
    // This has to be an ASSERT, as the loop below indexes both vectors up to the size of ours.
    ASSERT_EQ(ours.size(), oracle.samples.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      // Comparing bits tells -0.0 from 0.0, which == would take as equal. Only the first
      // difference is printed; the rest are counted.
      if (std::bit_cast<std::uint32_t>(ours[i]) != std::bit_cast<std::uint32_t>(oracle.samples[i])) {
        if (differing++ == 0) ADD_FAILURE() << "sample " << i << ": " << ours[i] << " against " << oracle.samples[i];
      }
    }
    EXPECT_EQ(differing, 0u);
    // The generator's full-scale samples reach both ends of every coding.
    EXPECT_EQ(*std::min_element(ours.begin(), ours.end()), -1.0f);
    ++compared;
  }
  // Two times fifteen files compared and four refused account for all 34, so neither branch can be
  // passed over unnoticed.
  EXPECT_EQ(compared, 30);
  EXPECT_EQ(refused, 4);
}

// The tool files, cut short and with damaged header bytes.
TEST(PcmOracle, DamagedCorpusFilesFailWithAMessageOrStayInsideTheData) {
  for (const auto& path : corpus_files()) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = path.filename().string();
    std::vector<std::size_t> cuts;
    // The first 160 bytes are cut at every length, starting with the empty file. After that the
    // step is a little over a thirteenth of the file, giving at most 13 more cuts: 4000 bytes give
    // a step of 308 and cuts at 160, 468 and so on to 3856.
    for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), 160); ++at) cuts.push_back(at);
    for (std::size_t at = 160; at < bytes.size(); at += bytes.size() / 13 + 1) cuts.push_back(at);
    cuts.push_back(bytes.size() - 1);
    for (std::size_t cut : cuts) {
      reader_checks::expect_sound_outcome(std::span(bytes).first(cut), name + " cut at " + std::to_string(cut));
    }
    for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), 160); ++at) {
      // Each change starts from the undamaged bytes, so one byte differs at a time: its lowest
      // bit, a middle bit, its highest bit or all eight.
      for (std::uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
        std::vector<std::uint8_t> changed = bytes;
        changed[at] ^= flip;
        reader_checks::expect_sound_outcome(changed, name + " with byte " + std::to_string(at) + " ^ " +
                                                         std::to_string(flip));
      }
    }
  }
}

}  // namespace
