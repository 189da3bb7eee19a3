// Our WAV reader against libsndfile, on files written by sox, by python3's
// wave module and by libsndfile itself.

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample-library/library.h"
#include "sample-library/tests/wav_bytes.h"
#include "sample-library/wav.h"

namespace sample_library {
namespace {

namespace fs = std::filesystem;

using testing::read_bytes;

// The corpus folder is a macro that the build has to define, and a folder that cannot be opened
// throws. The extension is given with its dot and compared exactly, so ".WAV" would not match
// ".wav".
std::vector<fs::path> corpus_files(const char* extension) {
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(TRELK_WAV_CORPUS)) {
    if (item.path().extension() == extension) files.push_back(item.path());
  }
  // Directory order is unspecified; sorting keeps the order of failures the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// libsndfile's reading in our coding: integers come left-aligned in 32
// bits, so x * 2^-31 is exactly our value for every width; floats and
// doubles become floats clamped to -1 … 1, NaN silent.
DecodedWav read_with_sndfile(const fs::path& path) {
  DecodedWav oracle;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  // ASSERT macros need a function returning void, so the failure is recorded with EXPECT and an
  // empty result goes back. The caller then continues and compares against that.
  if (file == nullptr) return oracle;
  oracle.frames = static_cast<std::uint64_t>(info.frames);
  oracle.rate = static_cast<std::uint32_t>(info.samplerate);
  oracle.channels = static_cast<std::uint16_t>(info.channels);
  // The mask leaves the sample coding and drops the container, so WAV and WAVEX files share these
  // cases. 32 bits occurs as integer and as float, which is why is_float is needed beside bits.
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8: oracle.bits = 8; break;
    case SF_FORMAT_PCM_16: oracle.bits = 16; break;
    case SF_FORMAT_PCM_24: oracle.bits = 24; break;
    case SF_FORMAT_PCM_32: oracle.bits = 32; break;
    case SF_FORMAT_FLOAT: oracle.bits = 32; oracle.is_float = true; break;
    case SF_FORMAT_DOUBLE: oracle.bits = 64; oracle.is_float = true; break;
    default: ADD_FAILURE() << path << ": a coding the corpus should not hold"; break;
  }
  // The sf_readf calls count frames, while the buffer holds single samples: 3001 stereo frames
  // need 6002 values.
  const auto count = static_cast<std::size_t>(info.frames * info.channels);
  if (oracle.is_float) {
    std::vector<double> values(count);
    EXPECT_EQ(sf_readf_double(file, values.data(), info.frames), info.frames);
    for (const double v : values) {
      const auto f = static_cast<float>(v);
      // NaN is tested first because its comparisons are false and clamp would hand it through. A
      // stored 1.25 becomes 1 and -3 becomes -1.
      oracle.samples.push_back(std::isnan(f) ? 0.0f : std::clamp(f, -1.0f, 1.0f));
    }
  } else {
    std::vector<int> values(count);
    EXPECT_EQ(sf_readf_int(file, values.data(), info.frames), info.frames);
    // A 16-bit 16384 arrives as 2^30, and 2^30 * 2^-31 = 0.5. A double holds any 32-bit integer
    // exactly, so the one rounding is the final cast to float.
    for (const int v : values) oracle.samples.push_back(static_cast<float>(static_cast<double>(v) * 0x1p-31));
  }
  sf_close(file);
  return oracle;
}

// An ASSERT here ends the check of this one file; the loops that call it go on to the next, and
// the trace names the file at fault.
void expect_same_as_sndfile(const fs::path& path) {
  SCOPED_TRACE(path.filename().string());
  const DecodedWav oracle = read_with_sndfile(path);
  const auto ours = wav_decode(read_bytes(path), false, 0);
  ASSERT_TRUE(ours.has_value()) << ours.error().text();
  EXPECT_EQ(ours->frames, oracle.frames);
  EXPECT_EQ(ours->rate, oracle.rate);
  EXPECT_EQ(ours->channels, oracle.channels);
  EXPECT_EQ(ours->bits, oracle.bits);
  EXPECT_EQ(ours->is_float, oracle.is_float);
  // The sizes must agree before the loop, which indexes both vectors by the oracle's length.
  ASSERT_EQ(ours->samples.size(), oracle.samples.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < oracle.samples.size(); ++i) {
    // Compares bit patterns, with no tolerance, so even 0.0 and -0.0 count as different. The
    // increment runs only on a difference, and its old value is 0 just once, so the first mismatch
    // is printed and the rest are counted.
    if (std::bit_cast<std::uint32_t>(ours->samples[i]) != std::bit_cast<std::uint32_t>(oracle.samples[i]) &&
        differing++ == 0) {
      ADD_FAILURE() << "sample " << i << ": " << ours->samples[i] << " against " << oracle.samples[i];
    }
  }
  EXPECT_EQ(differing, 0u);
}

// The number of files is asserted because an empty corpus would otherwise pass without comparing
// anything. A file added to the corpus means changing it.
TEST(WavOracle, ToolFilesDecodeAsLibsndfileReadsThem) {
  const auto files = corpus_files(".wav");
  // Four widths from python3 and six codings from sox, mono and stereo.
  ASSERT_EQ(files.size(), 20u);
  for (const auto& path : files) expect_same_as_sndfile(path);
}

TEST(WavOracle, LibsndfileFilesDecodeAsLibsndfileReadsThem) {
  struct Case {
    const char* name;
    int format;
  };
  // Eleven codings, each in mono and stereo, make 22 files. The "ext" rows write the extensible
  // header, where the coding is stated in a sub-format field instead of the plain format tag.
  const Case cases[] = {
      {"u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},      {"i16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"i24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},     {"i32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
      {"f32", SF_FORMAT_WAV | SF_FORMAT_FLOAT},      {"f64", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
      {"ext i16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16}, {"ext i24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
      {"ext i32", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32}, {"ext f32", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
      {"ext f64", SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE},
  };
  testing::TestFolder folder;
  for (const Case& c : cases) {
    for (const int channels : {1, 2}) {
      const fs::path path = folder.path() / (std::string(c.name) + "-" + std::to_string(channels) + ".wav");
      SF_INFO info{};
      info.samplerate = 32000;
      info.channels = channels;
      info.format = c.format;
      SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
      ASSERT_NE(file, nullptr) << c.name << ": " << sf_strerror(nullptr);
      // A sine with both full-scale ends, and values past them for the
      // float codings, which keep them.
      const sf_count_t frames = 3001;
      std::vector<double> values;
      // Squaring i makes the pitch rise along the file, so a shifted or skipped sample shows up.
      // The index runs over interleaved values, so the two stereo channels differ and a swap would
      // be seen.
      for (sf_count_t i = 0; i < frames * channels; ++i) values.push_back(0.8 * std::sin(0.001 * static_cast<double>(i * i)));
      // The four indices are odd, so in stereo they fall in the second channel. Whatever an
      // integer coding stores for the values past full scale, both readers are given the same
      // file.
      values[3] = -1.0;
      values[7] = 1.0;
      values[11] = 1.25;
      values[13] = -3.0;
      ASSERT_EQ(sf_writef_double(file, values.data(), frames), frames);
      // Closing completes the header and flushes the data, so it has to come before the file is
      // read back.
      sf_close(file);
      expect_same_as_sndfile(path);
    }
  }
}

// Loading through the library reads a file piece by piece; it gives what
// decoding the whole file gives, and refuses what is no WAV file by name.
TEST(WavOracle, LoadingAToolFileGivesItsWholeDecoding) {
  // Built by hand with no store: load_sample needs the root and the entries, and nothing is saved.
  Library library;
  library.root = TRELK_WAV_CORPUS;
  std::vector<fs::path> files = corpus_files(".wav");
  const auto aiff = corpus_files(".aiff");
  ASSERT_EQ(aiff.size(), 2u);
  files.insert(files.end(), aiff.begin(), aiff.end());
  for (const auto& path : files) {
    Entry entry;
    // The file name serves as both id and rel, which is why load_sample, which looks up an id, can
    // be passed rel below.
    entry.id = path.filename().string();
    entry.rel = path.filename().string();
    library.entries.push_back(entry);
  }
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string rel = path.filename().string();
    const auto loaded = library.load_sample(rel);
    if (path.extension() == ".aiff") {
      ASSERT_FALSE(loaded.has_value());
      // The entry itself is valid, so the refusal comes from the file's content, and the message
      // starts with the name.
      EXPECT_EQ(loaded.error(), rel + ": not a WAV file");
      continue;
    }
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    // Needs the loaded rate, so it follows the check above. The limit is 60 seconds of frames,
    // 44100 * 60 = 2646000, and the cast comes before the product because a 32-bit one would
    // overflow at very high rates.
    const auto whole = wav_decode(read_bytes(path), true, static_cast<std::uint64_t>(loaded->rate) * 60);
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(*loaded == *whole);
  }
}

}  // namespace
}  // namespace sample_library
