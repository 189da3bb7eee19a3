#pragma once
// A 32-bit float stereo WAV file (WAVE_FORMAT_IEEE_FLOAT, little-endian).

#include <cstdint>
#include <span>
#include <string>

namespace vst3host {

// The whole file's bytes for the interleaved left/right samples.
std::string float_stereo_wav(std::span<const float> interleaved, std::uint32_t sample_rate);

}  // namespace vst3host
