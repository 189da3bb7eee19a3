#pragma once
// The fractional delay line of the effect units: a ring of f32 written one
// sample at a time and read back with four-point Lagrange interpolation.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellam {

class DelayLine {
 public:
  // At least 2 samples, zero-filled. Allocates: build off the audio thread.
  explicit DelayLine(std::size_t length);

  std::size_t length() const noexcept { return buffer_.size(); }
  // Stores the sample at the write index and advances it.
  void write(float sample) {
    buffer_[write_] = sample;
    write_ = write_ + 1 == buffer_.size() ? 0 : write_ + 1;
  }
  // Zeros the ring; the write index stays.
  void clear();
  // The sample `delay` samples back (the newest written sample is 1 back),
  // interpolated; delay is held to [2, max_delay] (max_delay wins when
  // smaller) and the taps to [1, length - 1]. Tiny, huge and NaN samples
  // read as 0.
  float read_cubic(double delay, double max_delay) const;

 private:
  std::vector<float> buffer_;
  std::size_t write_ = 0;
};

// Trips round a feedback loop of gain magnitude g until an echo has fallen
// by 60 dB: 0 for g not above 0 or NaN, the u32 maximum for g of 1 or more.
std::uint32_t feedback_passes(double g);

}  // namespace pellam
