#pragma once
// What the analysis of one material's audio yields. The material loader
// computes it on its own thread and keeps it beside the material; the
// sources only read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pellam {

// Magnitudes of one 2048-sample analysis frame, bins 0 to 1024; bin k lies
// at k × rate / 2048 Hz.
inline constexpr std::size_t kSpectrumBins = 1025;
using SpectrumFrame = std::array<float, kSpectrumBins>;

inline constexpr std::size_t kSoundVectorTerms = 32;
inline constexpr std::size_t kMaxPartials = 512;

// One tracked sine: frequency in Hz, linear amplitude, and the phase in
// radians it would have at sample 0.
struct Partial {
  float freq = 0.0f;
  float amp = 0.0f;
  float phase = 0.0f;
};

struct SoundAnalysis {
  // One frame per 256 input samples, the frame centred on sample 256 × i.
  std::vector<SpectrumFrame> frames;
  // At most kMaxPartials, in ascending order of tracked frequency.
  std::vector<Partial> partials;
  // The fundamental in Hz, when one was found.
  std::optional<float> pitch;
  // The normalised terms of the sound vector.
  std::array<float, kSoundVectorTerms> vector{};
};

// Decoded audio as the analyser is handed it; the analysis neither changes
// nor keeps it.
struct AudioClip {
  std::span<const float> samples;  // interleaved by channel
  float sample_rate = 48000.0f;
  std::uint8_t channels = 1;  // 0 reads as 1
};

}  // namespace pellam
