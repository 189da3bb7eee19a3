#pragma once
// The FLAC decoder under the reader: the stream information, then one frame
// at a time into per-channel 32-bit integers. Faults are plain texts without
// the "FLAC: " the reader puts in front; a frame's fault names the frame's
// first sample ("frame at sample 4096: CRC-16 mismatch").

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "engine/pellam/pellam-material/audio_file.h"

namespace pellam {

struct FlacStreamInfo {
  std::uint32_t min_block_size = 0;
  std::uint32_t max_block_size = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
  std::uint64_t total_samples = 0;  // 0: the stream does not state it
};

// One decoded frame: `frames` samples of each channel, channel c's at
// c × frames in the caller's buffer.
struct FlacBlock {
  std::size_t frames = 0;
  std::uint32_t channels = 0;
};

class FlacDecoder {
 public:
  explicit FlacDecoder(std::unique_ptr<ByteSource> source);
  ~FlacDecoder();
  FlacDecoder(const FlacDecoder&) = delete;
  FlacDecoder& operator=(const FlacDecoder&) = delete;

  // Reads the "fLaC" marker and every metadata block; only the stream
  // information is kept.
  std::expected<FlacStreamInfo, std::string> open();

  // The next frame into `block`, which is resized (never beyond the
  // stream's maximum block size × channels) and reused across calls.
  // frames == 0: the end of the stream, which is either the stated total or
  // the end of the bytes at a frame boundary.
  std::expected<FlacBlock, std::string> next_block(std::vector<std::int32_t>& block);

  // Samples per channel decoded so far.
  std::uint64_t samples_decoded() const { return decoded_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint64_t decoded_ = 0;
};

}  // namespace pellam
