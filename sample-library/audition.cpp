#include "sample-library/audition.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/saturating.h"

namespace sample_library {

std::vector<float> mix_to_mono(const DecodedWav& decoded) {
  if (decoded.channels <= 1) return decoded.samples;
  const std::size_t channels = decoded.channels;
  const std::size_t frames = decoded.samples.size() / channels;
  std::vector<float> mono;
  mono.reserve(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += decoded.samples[f * channels + c];
    mono.push_back(sum / static_cast<float>(channels));
  }
  return mono;
}

AuditionBuffer make_audition(std::string name, const DecodedWav& decoded, std::uint32_t rate) {
  AuditionBuffer buffer;
  buffer.name = std::move(name);
  buffer.rate = rate;
  if (rate == 0) return buffer;

  const std::vector<float> mono = mix_to_mono(decoded);
  const std::uint64_t count = mono.size();
  const double source_rate = decoded.rate == 0 ? 1.0 : static_cast<double>(decoded.rate);
  const double player_rate = static_cast<double>(rate);
  const std::uint64_t length =
      common::saturating_nearest<std::uint64_t>(static_cast<double>(count) * player_rate / source_rate);

  buffer.samples.reserve(length);
  for (std::uint64_t i = 0; i < length; ++i) {
    const double position = static_cast<double>(i) * source_rate / player_rate;
    const std::uint64_t j = common::saturating_floor<std::uint64_t>(position);
    const float a = j < count ? mono[j] : 0.0f;
    const float b = j < count && j + 1 < count ? mono[j + 1] : a;
    const auto fraction = static_cast<float>(position - static_cast<double>(j));
    const float value = std::clamp(a + (b - a) * fraction, -1.0f, 1.0f);
    // -1 becomes -32767, not -32768: the scale is symmetric.
    buffer.samples.push_back(common::saturating_nearest<std::int16_t>(static_cast<double>(value * 32767.0f)));
  }
  return buffer;
}

}  // namespace sample_library
