#pragma once
// A recording made ready to play: mono, 16-bit, at the player's rate.

#include <cstdint>
#include <string>
#include <vector>

#include "sample-library/wav.h"

namespace sample_library {

// Immutable once built; shared by reference count.
struct AuditionBuffer {
  std::string name;
  std::vector<std::int16_t> samples;
  std::uint32_t rate = 0;

  bool operator==(const AuditionBuffer&) const = default;
};

// The average of each whole frame's channels; one channel (or none) copied.
std::vector<float> mix_to_mono(const DecodedWav& decoded);

// Mixed to mono and resampled linearly to `rate`; a rate of 0 gives an
// empty buffer.
AuditionBuffer make_audition(std::string name, const DecodedWav& decoded, std::uint32_t rate);

}  // namespace sample_library
