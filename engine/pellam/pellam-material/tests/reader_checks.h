#pragma once
// Test-only checks of what a reader may do with damaged bytes: refuse them
// with one of its messages, or deliver frames that lie inside the data (no
// more than the header states, only finite samples). Never anything else.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-material/audio_file.h"

namespace reader_checks {

// One of the readers' messages. "read error: " and "FLAC: " carry texts of
// the system or the decoder after them.
inline bool is_reader_message(const std::string& m) {
  static const char* const exact[] = {
      "the file is shorter than a header", "not a WAV, AIFF or FLAC file", "RF64 (WAV over 4 GiB) is not supported",
      "not a RIFF/WAVE file", "fmt chunk too short", "no fmt chunk", "no data chunk", "the file has no channels",
      "WAV block align does not match its sample size", "sample rate 0", "not an AIFF file", "COMM chunk too short",
      "SSND chunk too short", "no COMM chunk", "no SSND chunk", "bad sample rate"};
  if (std::find(std::begin(exact), std::end(exact), m) != std::end(exact)) return true;
  const auto starts = [&](std::string_view p) { return m.size() > p.size() && m.compare(0, p.size(), p) == 0; };
  const auto ends = [&](std::string_view s) {
    return m.size() > s.size() && m.compare(m.size() - s.size(), s.size(), s) == 0;
  };
  return starts("read error: ") || starts("FLAC: ") ||
         (starts("WAV format tag ") && ends("-byte samples is not supported")) ||
         (starts("AIFF compression '") && ends(" bits is not supported")) ||
         (starts("FLAC at ") && ends(" bits is not supported")) || ends(" channels: a Recording is mono or stereo");
}

// Opens and reads the bytes in small blocks.
inline void expect_sound_outcome(std::span<const std::uint8_t> bytes, const std::string& what) {
  auto reader = pellam::open_audio_source(pellam::memory_source(bytes));
  if (!reader) {
    EXPECT_TRUE(is_reader_message(reader.error())) << what << ": " << reader.error();
    return;
  }
  const auto& header = (*reader)->header();
  ASSERT_TRUE(header.channels == 1 || header.channels == 2) << what;
  if (header.container != pellam::ContainerKind::Flac) {
    ASSERT_TRUE(header.frames.has_value()) << what;
    const std::uint64_t frame_bytes = header.channels * (header.bits / 8u);
    EXPECT_LE(*header.frames * frame_bytes, bytes.size()) << what;
  }
  std::vector<float> out;
  std::uint64_t frames = 0;
  for (;;) {
    auto got = (*reader)->read_frames(out, 7);
    if (!got) {
      EXPECT_TRUE(is_reader_message(got.error())) << what << ": " << got.error();
      break;
    }
    if (*got == 0) break;
    frames += *got;
  }
  if (header.frames) {
    EXPECT_LE(frames, *header.frames) << what;
  }
  EXPECT_EQ(out.size(), frames * header.channels) << what;
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); })) << what;
}

}  // namespace reader_checks
