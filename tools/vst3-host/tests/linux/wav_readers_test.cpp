// The render tools' WAV file as two common readers take it: libsndfile and
// sox, each of which complains about a float file whose header lacks what
// the format asks of non-PCM data.

#include <sndfile.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/temp_folder.h"
#include "tools/vst3-host/wav_file.h"

namespace vst3host {
namespace {

// Left and right of five frames: values no integer format holds, the
// smallest subnormal and a negative zero all come back as written. Within
// full scale, which sox's statistics take as the limit.
const std::vector<float> kSamples = {0.5f,  -0.5f,       1.0f / 3.0f, -0.75f,
                                     1e-30f, -0.0f,      std::nextafter(1.0f, 0.0f),
                                     -1.0f, std::numeric_limits<float>::denorm_min(), 0.125f};

class WavReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bytes = float_stereo_wav(kSamples, 96000);
    std::ofstream(file_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  host::testing::TempFolder folder_;
  std::filesystem::path file_ = folder_.path() / "render.wav";
};

TEST_F(WavReaders, LibsndfileReadsEverySampleBackWithoutAComplaint) {
  SF_INFO info{};
  SNDFILE* in = sf_open(file_.c_str(), SFM_READ, &info);
  ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
  char log[4096] = {};
  sf_command(in, SFC_GET_LOG_INFO, log, sizeof log);
  std::vector<float> read(kSamples.size() + 2);
  const sf_count_t got = sf_readf_float(in, read.data(), 6);
  sf_close(in);

  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 96000);
  EXPECT_EQ(info.frames, 5);
  // libsndfile marks what it finds amiss with asterisks in its log.
  EXPECT_EQ(std::string(log).find('*'), std::string::npos) << log;
  ASSERT_EQ(got, 5);
  read.resize(kSamples.size());
  for (std::size_t i = 0; i < kSamples.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read[i]), std::bit_cast<std::uint32_t>(kSamples[i])) << i;
  }
}

// What the command writes on both its outputs.
std::string output_of(const std::string& command) {
  std::string text;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

TEST_F(WavReaders, SoxDescribesAndReadsTheFileWithoutAWarning) {
  const std::string path = "'" + file_.string() + "'";
  const std::string info = output_of("sox --i " + path);
  for (const char* expected : {"Channels       : 2\n", "Sample Rate    : 96000\n", "= 5 samples",
                               "Sample Encoding: 32-bit Floating Point PCM\n"}) {
    EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
  }
  const std::string stat = output_of("sox " + path + " -n stat");
  EXPECT_NE(stat.find("Samples read:                10\n"), std::string::npos) << stat;
  for (const std::string& text : {info, stat}) {
    EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
    EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vst3host
