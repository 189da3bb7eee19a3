#pragma once
// The library's own WAV reader: the header walk, the format check and the
// conversion of samples to floats. Its texts reach the editor.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace sample_library {

struct WavInfo {
  std::uint64_t frames = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  bool is_float = false;
  std::uint64_t data_offset = 0;
  std::uint64_t data_len = 0;

  bool operator==(const WavInfo&) const = default;
};

struct WavError {
  enum class Kind { NotWav, Truncated, NoData, Unsupported };
  Kind kind = Kind::NotWav;
  std::string detail;  // the unsupported case's text

  // "not a WAV file", "the file ends inside a chunk", "the file has no data
  // chunk", "unsupported: {detail}".
  std::string text() const;

  bool operator==(const WavError&) const = default;
};

struct DecodedWav {
  std::vector<float> samples;  // interleaved, each in -1 … 1
  std::uint64_t frames = 0;    // the file's whole frame count
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  bool is_float = false;

  bool operator==(const DecodedWav&) const = default;
};

// `bytes` may be the whole file or its beginning; `total` is the file's
// length, which decides how much the data chunk holds.
std::expected<WavInfo, WavError> wav_read_header(std::span<const std::uint8_t> bytes, std::uint64_t total);

// Decodes the whole file's bytes, with `limit` at most `max_frames` frames.
std::expected<DecodedWav, WavError> wav_decode(std::span<const std::uint8_t> bytes, bool limit,
                                               std::uint64_t max_frames);

}  // namespace sample_library
