/*
 * Turns interleaved float samples into a mono 16-bit buffer at the player's rate, by linear
 * interpolation. Each push mixes its piece into a sliding window of mono samples, and emit then
 * writes the outputs that window can settle and drops what no later output reads. Indices into the
 * source stay absolute across pushes, with the window's start subtracted on access. Finish comes
 * last, because it writes the held-back tail and moves the buffer out.
 */
#include "sample-library/audition.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "common/saturating.h"

namespace sample_library {

namespace {

// Appends the mean of each whole frame's channels; a last incomplete frame
// is dropped. The number of frames appended.
std::size_t append_mono(std::span<const float> interleaved, std::size_t channels, std::vector<float>& out) {
  if (channels <= 1) {
    out.insert(out.end(), interleaved.begin(), interleaved.end());
    return interleaved.size();
  }
  const std::size_t frames = interleaved.size() / channels;
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
    out.push_back(sum / static_cast<float>(channels));
  }
  return frames;
}

}  // namespace

std::vector<float> mix_to_mono(const DecodedWav& decoded) {
  std::vector<float> mono;
  mono.reserve(decoded.channels <= 1 ? decoded.samples.size() : decoded.samples.size() / decoded.channels);
  append_mono(decoded.samples, decoded.channels, mono);
  return mono;
}

AuditionBuffer make_audition(std::string name, const DecodedWav& decoded, std::uint32_t rate) {
  const std::uint64_t frames = decoded.channels <= 1 ? decoded.samples.size() : decoded.samples.size() / decoded.channels;
  AuditionBuilder builder(std::move(name), decoded.rate, decoded.channels, rate, frames);
  builder.push(decoded.samples);
  return std::move(builder).finish();
}

// A source rate of 0 counts as 1, which keeps the division in length_for defined.
AuditionBuilder::AuditionBuilder(std::string name, std::uint32_t source_rate, std::uint16_t channels,
                                 std::uint32_t rate, std::uint64_t expected_frames)
    : source_rate_(source_rate == 0 ? 1.0 : static_cast<double>(source_rate)),
      player_rate_(static_cast<double>(rate)),
      channels_(channels) {
  buffer_.name = std::move(name);
  buffer_.rate = rate;
  if (rate != 0) buffer_.samples.reserve(length_for(expected_frames));
}

// Rounds to the nearest whole output: 3 mono samples at 24000 played at 48000 give 6.
std::uint64_t AuditionBuilder::length_for(std::uint64_t mono_count) const {
  return common::saturating_nearest<std::uint64_t>(static_cast<double>(mono_count) * player_rate_ / source_rate_);
}

void AuditionBuilder::push(std::span<const float> interleaved) {
  // At rate 0 the position computed in emit would be 0 / 0.
  if (buffer_.rate == 0) return;
  // Pieces must be cut between frames: with 2 channels, pushes of 3 and then 1 values yield one
  // mono sample, not two.
  count_ += append_mono(interleaved, channels_, window_);
  emit(false);
}

AuditionBuffer AuditionBuilder::finish() && {
  if (buffer_.rate != 0) emit(true);
  return std::move(buffer_);
}

void AuditionBuilder::emit(bool at_end) {
  // An output written before the end must be one that the final count
  // keeps too: the length only grows with the count.
  const std::uint64_t length = length_for(count_);
  const auto mono = [this](std::uint64_t j) { return window_[static_cast<std::size_t>(j - window_start_)]; };
  while (next_ < length) {
    const double position = static_cast<double>(next_) * source_rate_ / player_rate_;
    const std::uint64_t j = common::saturating_floor<std::uint64_t>(position);
    const bool both_known = j < count_ && j + 1 < count_;
    // More input may still supply the right-hand neighbour, so the output waits; writing it now
    // would make the result depend on how the pieces were cut.
    if (!at_end && !both_known) break;
    const float a = j < count_ ? mono(j) : 0.0f;
    // Past the last sample its value is held: with 3 samples at doubled rate, output 5 sits at 2.5
    // and takes sample 2 unchanged.
    const float b = both_known ? mono(j + 1) : a;
    const auto fraction = static_cast<float>(position - static_cast<double>(j));
    const float value = std::clamp(a + (b - a) * fraction, -1.0f, 1.0f);
    // -1 becomes -32767, not -32768: the scale is symmetric.
    buffer_.samples.push_back(common::saturating_nearest<std::int16_t>(static_cast<double>(value * 32767.0f)));
    ++next_;
  }
  if (at_end) return;
  const double position = static_cast<double>(next_) * source_rate_ / player_rate_;
  // When downsampling, the next position can lie beyond the input so far: at 48000 to 8000 with 4
  // samples pushed, output 1 needs sample 6. The cap at 4 empties the window without erasing past
  // its end.
  const std::uint64_t keep_from = std::min(common::saturating_floor<std::uint64_t>(position), count_);
  if (keep_from > window_start_) {
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(keep_from - window_start_));
    window_start_ = keep_from;
  }
}

}  // namespace sample_library
