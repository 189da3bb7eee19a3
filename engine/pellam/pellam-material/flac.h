#pragma once
// Our own FLAC decoder and the reader over it: the stream information, then
// one frame at a time into per-channel integers in a reused block buffer.
// A corrupt stream fails with "FLAC: {}" naming the frame and the fault; it
// is never filled with silence, which would give the Recording a wrong hash.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "engine/pellam/pellam-material/audio_file.h"

namespace pellam {

// The FLAC reader over a source positioned anywhere (it starts at byte 0).
// file_length is the header's file_length.
std::expected<std::unique_ptr<AudioReader>, std::string> open_flac_reader(std::unique_ptr<ByteSource> source,
                                                                         std::uint64_t file_length);

}  // namespace pellam
