#pragma once
// Streaming sample-rate conversion of interleaved audio, used to hold a
// decoded file at 48,000 or 44,100 Hz. Half-band decimators when the source
// is the target times a power of two, else one rational polyphase stage
// (a table row per phase when the phases are few, else each output's taps
// from curves across the phase);
// every filter designed with the material math, so the output (and the
// content hash over it) is the same on every platform. No delay: output
// sample 0 lies at input sample 0, and n input frames give
// ceil(n * to / from) output frames in all.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pellam {

// One stage of a channel's chain.
class ResampleStage {
 public:
  virtual ~ResampleStage() = default;
  // Appends the stage's output for a run of input samples.
  virtual void process(std::span<const float> input, std::vector<float>& out) = 0;
  // Appends what the stage still holds once the input has ended.
  virtual void flush(std::vector<float>& out) = 0;
};

// The filters a Resampler builds for a pair of rates: what its stages are
// made from, so a design can be checked without running it.
struct ResampleDesign {
  // Length N of each half-band stage, the first (highest rate) first.
  std::vector<std::size_t> halfband_lengths;
  // The polyphase stage converting by up/down (L/M), when there is one;
  // up is 0 when there is none.
  std::uint32_t up = 0;
  std::uint32_t down = 0;
  // Rows of its table: one per phase (L), or, when those would be too many
  // weights, the exact rows the curves are made from (4 x segments + 1).
  std::size_t rows = 0;
  std::size_t row_taps = 0;  // taps of a row, 2e
  // Segments of the phase with a quartic curve per tap; 0 for a table of
  // one row per phase.
  std::size_t segments = 0;
};

// Both rates must be at least 1.
ResampleDesign resample_design(std::uint32_t from_rate, std::uint32_t to_rate);

class Resampler {
 public:
  // channels and both rates must be at least 1.
  Resampler(std::uint32_t from_rate, std::uint32_t to_rate, std::size_t channels);
  ~Resampler();
  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;

  // Converts one block of interleaved samples (a trailing partial frame is
  // ignored) and appends the interleaved result. Equal rates append the
  // input unchanged.
  void process(std::span<const float> interleaved, std::vector<float>& out);
  // Appends the rest once the input has ended; nothing for equal rates.
  void flush(std::vector<float>& out);

 private:
  struct Channel;
  void interleave_outputs(std::vector<float>& out);
  std::vector<Channel> channels_;
  std::size_t channel_count_ = 1;
  bool pass_through_ = false;
};

}  // namespace pellam
