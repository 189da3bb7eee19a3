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
  const auto data_bytes = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  put<std::uint32_t>(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put<std::uint32_t>(out, 16);
  put<std::uint16_t>(out, kIeeeFloat);
  put<std::uint16_t>(out, kChannels);
  put<std::uint32_t>(out, sample_rate);
  put<std::uint32_t>(out, sample_rate * kChannels * (kBits / 8));
  put<std::uint16_t>(out, kChannels * (kBits / 8));
  put<std::uint16_t>(out, kBits);
  out += "data";
  put<std::uint32_t>(out, data_bytes);
  for (float sample : interleaved) put<float>(out, sample);
  return out;
}

}  // namespace vst3host
