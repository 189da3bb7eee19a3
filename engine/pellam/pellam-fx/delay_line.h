#pragma once
// The fractional delay line of the effect units: a ring of f32 written one
// sample at a time and read back with four-point Lagrange interpolation.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/pellam/pellam-core/flush.h"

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
  // The sample `back` writes ago (the newest is 1 back), `back` held to
  // [1, length - 1]; tiny, huge and NaN samples read as 0.
  float tap(std::size_t back) const {
    const std::size_t length = buffer_.size();
    back = back < 1 ? 1 : (back < length ? back : length - 1);
    const std::size_t index = write_ >= back ? write_ - back : write_ + length - back;
    return flush_f32(buffer_[index]);
  }
  // Straight-line interpolation between the samples floor(delay) and
  // floor(delay) + 1 back, delay held to [1, max_delay] (NaN reads 1 back).
  float read_linear(double delay, double max_delay) const {
    double d = delay > max_delay ? max_delay : delay;
    d = d >= 1.0 ? d : 1.0;
    // Past the length every tap sits on the oldest sample; holding d there
    // keeps the conversion below defined whatever the caller passes.
    const auto far = static_cast<double>(buffer_.size());
    d = d < far ? d : far;
    const auto back = static_cast<std::size_t>(d);
    const float near = tap(back);
    return near + (tap(back + 1) - near) * static_cast<float>(d - static_cast<double>(back));
  }

 private:
  std::vector<float> buffer_;
  std::size_t write_ = 0;
};

// Trips round a feedback loop of gain magnitude g until an echo has fallen
// by 60 dB: 0 for g not above 0 or NaN, the u32 maximum for g of 1 or more.
std::uint32_t feedback_passes(double g);

}  // namespace pellam
