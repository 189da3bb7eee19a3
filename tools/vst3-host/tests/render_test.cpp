// The render command's note list and its WAV file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tools/vst3-host/host_commands.h"
#include "tools/vst3-host/wav_file.h"

namespace vst3host {
namespace {

// The compared numbers all have exact binary forms, so plain equality holds. The input's closing
// semicolon must not produce a third, empty entry.
TEST(ParseRenderNotes, ReadsEntriesAndRefusesBadOnes) {
  const auto notes = parse_render_notes("60,0,0.5,0.8;64,0.25,1,1;");
  ASSERT_TRUE(notes.has_value());
  ASSERT_EQ(notes->size(), 2u);
  EXPECT_EQ((*notes)[1].note, 64);
  EXPECT_EQ((*notes)[1].start, 0.25);
  EXPECT_EQ((*notes)[1].length, 1.0);
  EXPECT_EQ((*notes)[1].velocity, 1.0);
  // Each text breaks one rule: too few fields, too many, a note above 127, a negative start, a
  // velocity above 1, a note that is no number.
  for (const char* bad : {"60,0,0.5", "60,0,0.5,0.8,1", "128,0,1,1", "60,-1,1,1", "60,0,1,1.5", "x,0,1,1"}) {
    EXPECT_FALSE(parse_render_notes(bad).has_value()) << bad;
  }
}

// Little-endian fields of the file, by offset.
std::uint32_t field(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  // Runs from the highest byte down, so bytes 03 00 read as 3. The unsigned cast stops bytes from
  // 0x80 up from sign-extending into the value, and at() throws if the file is too short.
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

TEST(FloatStereoWav, HeaderHoldsTheFormatFactAndDataChunks) {
  // Six samples make three frames and 24 data bytes, so the RIFF size below is 50 + 24 = 74.
  const float samples[] = {0.5f, -0.5f, 1.0f, 0.0f, 0.25f, -1.0f};
  const std::string wav = float_stereo_wav(samples, 44100);
  ASSERT_EQ(kWavHeaderBytes, 58u);
  ASSERT_EQ(wav.size(), 58u + sizeof(samples));
  struct Field {
    std::size_t at;
    std::size_t width;
    std::uint32_t value;
    const char* what;
  };
  // The WAVE figures for IEEE float data: an 18-byte format chunk whose
  // extension is empty, and a fact chunk holding the frames per channel.
  const Field fields[] = {
      {4, 4, 50 + sizeof(samples), "RIFF size: the file less 8"},
      {16, 4, 18, "fmt size"},
      {20, 2, 3, "format tag IEEE float"},
      {22, 2, 2, "channels"},
      {24, 4, 44100, "frames per second"},
      {28, 4, 44100 * 8, "bytes per second"},
      {32, 2, 8, "block align"},
      {34, 2, 32, "bits per sample"},
      {36, 2, 0, "extension size"},
      {42, 4, 4, "fact size"},
      {46, 4, 3, "fact: frames per channel"},
      {54, 4, sizeof(samples), "data size"},
  };
  for (const Field& f : fields) EXPECT_EQ(field(wav, f.at, f.width), f.value) << f.what;
  for (const auto& [at, tag] : {std::pair<std::size_t, const char*>{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "},
                                {38, "fact"}, {50, "data"}}) {
    EXPECT_EQ(wav.substr(at, 4), tag) << at;
  }
  float second = 0.0f;
  // Sample 1, the first frame's right channel, lies four bytes past the header; memcpy reads it
  // without needing the bytes aligned for a float.
  std::memcpy(&second, wav.data() + 58 + 4, 4);
  EXPECT_EQ(second, -0.5f);
}

}  // namespace
}  // namespace vst3host
