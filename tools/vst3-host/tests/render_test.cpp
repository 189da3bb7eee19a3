// The render command's note list and its WAV file.

#include <cstring>

#include <gtest/gtest.h>

#include "tools/vst3-host/host_commands.h"
#include "tools/vst3-host/wav_file.h"

namespace vst3host {
namespace {

TEST(ParseRenderNotes, ReadsEntriesAndRefusesBadOnes) {
  const auto notes = parse_render_notes("60,0,0.5,0.8;64,0.25,1,1;");
  ASSERT_TRUE(notes.has_value());
  ASSERT_EQ(notes->size(), 2u);
  EXPECT_EQ((*notes)[1].note, 64);
  EXPECT_EQ((*notes)[1].start, 0.25);
  EXPECT_EQ((*notes)[1].length, 1.0);
  EXPECT_EQ((*notes)[1].velocity, 1.0);
  for (const char* bad : {"60,0,0.5", "60,0,0.5,0.8,1", "128,0,1,1", "60,-1,1,1", "60,0,1,1.5", "x,0,1,1"}) {
    EXPECT_FALSE(parse_render_notes(bad).has_value()) << bad;
  }
}

TEST(FloatStereoWav, HeaderDescribesTheSamples) {
  const float samples[] = {0.5f, -0.5f, 1.0f, 0.0f};
  const std::string wav = float_stereo_wav(samples, 48000);
  ASSERT_EQ(wav.size(), 44u + sizeof(samples));
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(36, 4), "data");
  std::uint16_t format = 0, channels = 0;
  std::uint32_t rate = 0;
  std::memcpy(&format, wav.data() + 20, 2);
  std::memcpy(&channels, wav.data() + 22, 2);
  std::memcpy(&rate, wav.data() + 24, 4);
  EXPECT_EQ(format, 3);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 48000u);
  float second = 0.0f;
  std::memcpy(&second, wav.data() + 48, 4);
  EXPECT_EQ(second, -0.5f);
}

}  // namespace
}  // namespace vst3host
