#include "tools/vst3-host/wav_file.h"

#include <bit>
#include <array>

namespace vst3host {
namespace {

template <class T>
void put(std::string& out, T value) {
  const auto bits = std::bit_cast<std::array<char, sizeof(T)>>(value);
  if constexpr (std::endian::native == std::endian::little) {
    out.append(bits.data(), bits.size());
  } else {
    out.append(bits.rbegin(), bits.rend());
  }
}

}  // namespace

std::string float_stereo_wav(std::span<const float> interleaved, std::uint32_t sample_rate) {
  constexpr std::uint16_t kIeeeFloat = 3;
  constexpr std::uint16_t kChannels = 2;
  constexpr std::uint16_t kBits = 32;
  // Data other than PCM takes the format chunk's extended form (its size
  // field, here saying no more follows) and a fact chunk with the frame
  // count; readers warn about, or refuse, a float file without them.
  constexpr std::uint32_t kFormatBytes = 18;
  constexpr std::uint32_t kFactBytes = 4;
  const auto data_bytes = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
  const auto frames = static_cast<std::uint32_t>(interleaved.size() / kChannels);
  std::string out;
  out.reserve(kWavHeaderBytes + data_bytes);
  out += "RIFF";
  put<std::uint32_t>(out, static_cast<std::uint32_t>(kWavHeaderBytes - 8) + data_bytes);
  out += "WAVEfmt ";
  put<std::uint32_t>(out, kFormatBytes);
  put<std::uint16_t>(out, kIeeeFloat);
  put<std::uint16_t>(out, kChannels);
  put<std::uint32_t>(out, sample_rate);
  put<std::uint32_t>(out, sample_rate * kChannels * (kBits / 8));
  put<std::uint16_t>(out, kChannels * (kBits / 8));
  put<std::uint16_t>(out, kBits);
  put<std::uint16_t>(out, 0);
  out += "fact";
  put<std::uint32_t>(out, kFactBytes);
  put<std::uint32_t>(out, frames);
  out += "data";
  put<std::uint32_t>(out, data_bytes);
  for (float sample : interleaved) put<float>(out, sample);
  return out;
}

}  // namespace vst3host
