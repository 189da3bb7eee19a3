#pragma once
// A short circular line whose length is a power of two, so that wrapping an
// index is one mask: for delays swept per sample at the oversampled rate,
// read back by linear interpolation.

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/pellam/pellam-core/flush.h"

namespace pellam {

class MaskedDelayLine {
 public:
  // Room for `samples` plus an 8-sample margin, rounded up to a power of
  // two; zero-filled. Allocates: build off the audio thread.
  explicit MaskedDelayLine(std::size_t samples);

  std::size_t length() const noexcept { return buffer_.size(); }

  void write(float sample) {
    buffer_[write_] = sample;
    write_ = (write_ + 1) & mask_;
  }

  // `delay` samples back, the newest written sample being 1 back; the delay
  // is held to [1, length - 2] (NaN reads as 1) so that both taps stay
  // inside the line. Tiny, huge and NaN results read as 0.
  float read_linear(double delay) const {
    const double top = static_cast<double>(mask_ - 1);
    const double d = std::isnan(delay) ? 1.0 : (delay < 1.0 ? 1.0 : (delay > top ? top : delay));
    const double whole = std::floor(d);
    const double frac = d - whole;
    const auto i = static_cast<std::size_t>(whole);
    const double newer = buffer_[(write_ - i) & mask_];
    const double older = buffer_[(write_ - i - 1) & mask_];
    return flush_f32(static_cast<float>((1.0 - frac) * newer + frac * older));
  }

  // Zeros the samples; the write index stays.
  void clear();

 private:
  std::vector<float> buffer_;
  std::size_t mask_ = 0;
  std::size_t write_ = 0;
};

}  // namespace pellam
