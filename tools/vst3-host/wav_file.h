#pragma once
// A 32-bit float stereo WAV file (WAVE_FORMAT_IEEE_FLOAT, little-endian).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vst3host {

// The bytes before the first sample: RIFF header, extended format chunk,
// fact chunk and the data chunk's header.
inline constexpr std::size_t kWavHeaderBytes = 12 + (8 + 18) + (8 + 4) + 8;

// The whole file's bytes for the interleaved left/right samples.
std::string float_stereo_wav(std::span<const float> interleaved, std::uint32_t sample_rate);

}  // namespace vst3host
