#pragma once
// The WAV header walk and the sample conversion, shared by the reader of a
// buffer (wav.cpp) and the loader that reads a file piece by piece
// (load_sample.cpp): both give the same answers because they run the same
// walk, only over different byte sources.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "sample-library/wav.h"

namespace sample_library::wav_walk {

// Where the walk takes its bytes from. The walk asks only for bytes below
// the length it was given.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `out` with the bytes from `offset`; false when they cannot be
  // had (the walk then stops as if the file ended inside a chunk).
  virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// The header of a file of `total` bytes of which the first `at_hand` can be
// read from `source`.
std::expected<WavInfo, WavError> read_header(ByteSource& source, std::uint64_t at_hand, std::uint64_t total);

// Bytes of one frame: a sample's whole bytes times the channels, at least 1.
std::uint64_t frame_bytes(const WavInfo& info);

// Appends the samples of the whole frames in `data` (frames in file order,
// starting at a frame's first byte), each converted and clamped to -1 … 1.
void append_samples(const WavInfo& info, std::span<const std::uint8_t> data, std::vector<float>& out);

}  // namespace sample_library::wav_walk
