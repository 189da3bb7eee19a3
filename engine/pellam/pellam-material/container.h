#pragma once
// WAV (RIFF/WAVE) and AIFF/AIFF-C: one walk over the chunks learns the
// format, the length and the root and loop the file states, and a PcmReader
// then hands out the sample data. Only the few header bytes are read while
// opening; large data and foreign chunks are seeked over.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/pellam/pellam-material/audio_file.h"

namespace pellam {

// A byte source behind one read buffer. Small reads (chunk headers, fields)
// come from the buffer; a large read into an empty buffer goes straight to
// the source, so sample data is copied once.
class BufferedSource {
 public:
  static constexpr std::size_t kBufferBytes = 65536;

  explicit BufferedSource(std::unique_ptr<ByteSource> source);

  // Moves the read position. A position inside what the buffer holds is
  // served from it, so a walk over many small chunks or markers does not
  // refill the buffer for each. The error is the system's description.
  std::expected<void, std::string> seek(std::uint64_t offset);
  // Fills `out` until it is full or the data ends; gives the bytes read.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out);
  // All of `out`, or a failure (kEndOfFile when the data ends first).
  std::expected<void, std::string> read_exact(std::span<std::uint8_t> out);

  static constexpr const char* kEndOfFile = "unexpected end of file";

 private:
  std::unique_ptr<ByteSource> source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // The source's read position: the buffer holds the bytes just before it.
  // Unknown until the first seek, and after a failed one.
  std::uint64_t position_ = 0;
  bool position_known_ = false;
};

// The sample data of a WAV or AIFF file, read forward block by block.
class PcmReader final : public AudioReader {
 public:
  PcmReader(AudioHeader header, BufferedSource file, SampleKind kind, bool big_endian);

  const AudioHeader& header() const override { return header_; }
  std::expected<std::size_t, std::string> read_frames(std::vector<float>& out, std::size_t max_frames) override;

  // Bytes of the scratch buffer: the largest block asked for so far, never
  // what the header claims.
  std::size_t scratch_bytes() const { return scratch_.size(); }

 private:
  AudioHeader header_;
  std::vector<std::uint8_t> scratch_;
  BufferedSource file_;
  std::uint64_t channels_;
  std::uint64_t frames_left_;
  bool big_endian_;
  SampleKind kind_;
};

// The readers take the source at any position; file_length is its size.
std::expected<std::unique_ptr<AudioReader>, std::string> open_wav_reader(std::unique_ptr<ByteSource> source,
                                                                        std::uint64_t file_length);
std::expected<std::unique_ptr<AudioReader>, std::string> open_aiff_reader(std::unique_ptr<ByteSource> source,
                                                                         std::uint64_t file_length);

}  // namespace pellam
