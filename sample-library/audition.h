#pragma once
// A recording made ready to play: mono, 16-bit, at the player's rate.

#include <cstdint>
#include <span>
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

// make_audition fed a piece at a time, so a recording is never held whole
// as floats: each piece of interleaved frames is mixed and resampled as it
// comes, and only the few mono samples the next output still needs are
// kept. The buffer is the one make_audition gives for all the pieces
// joined.
class AuditionBuilder {
 public:
  // `expected_frames` sizes the buffer once; fewer frames may come.
  AuditionBuilder(std::string name, std::uint32_t source_rate, std::uint16_t channels, std::uint32_t rate,
                  std::uint64_t expected_frames);

  // Whole frames; a last incomplete frame is dropped.
  void push(std::span<const float> interleaved);
  AuditionBuffer finish() &&;

 private:
  std::uint64_t length_for(std::uint64_t mono_count) const;
  // Writes the outputs whose two source samples are known (all of them at
  // the end), then drops the samples no later output reads.
  void emit(bool at_end);

  AuditionBuffer buffer_;
  double source_rate_ = 1.0;
  double player_rate_ = 0.0;
  std::uint16_t channels_ = 1;
  std::vector<float> window_;  // mono samples from `window_start_` on
  std::uint64_t window_start_ = 0;
  std::uint64_t count_ = 0;  // mono samples pushed so far
  std::uint64_t next_ = 0;   // the next output index
};

}  // namespace sample_library
