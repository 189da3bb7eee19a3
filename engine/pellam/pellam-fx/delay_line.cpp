#include "engine/pellam/pellam-fx/delay_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/zeroed_buffer.h"

namespace pellam {

DelayLine::DelayLine(std::size_t length) : buffer_(zeroed_f32_buffer(length < 2 ? 2 : length)) {}

void DelayLine::clear() { std::fill(buffer_.begin(), buffer_.end(), 0.0f); }

float DelayLine::read_cubic(double delay, double max_delay) const {
  const std::size_t length = buffer_.size();
  double d = max_delay < delay ? max_delay : (delay > 2.0 ? delay : 2.0);
  // Past length + 2 every tap sits on the oldest sample, and below 0 on the
  // newest; holding d there keeps the fraction in [0, 1) so a wild caller
  // reads that sample instead of a cubic extrapolated far off its points.
  const double far = static_cast<double>(length) + 2.0;
  d = d > 0.0 ? (d < far ? d : far) : 0.0;
  const double whole = std::floor(d);
  const auto i = static_cast<std::int64_t>(whole);
  const auto u = static_cast<float>(d - whole);
  const auto last = static_cast<std::int64_t>(length) - 1;
  const auto write = static_cast<std::int64_t>(write_);
  const auto tap = [&](std::int64_t back) {
    back = std::max<std::int64_t>(1, std::min(back, last));
    std::int64_t index = write - back;
    if (index < 0) index += static_cast<std::int64_t>(length);
    return flush_f32(buffer_[static_cast<std::size_t>(index)]);
  };
  const float ym1 = tap(i - 1);
  const float y0 = tap(i);
  const float y1 = tap(i + 1);
  const float y2 = tap(i + 2);
  const float c1 = y1 - y0 / 2.0f - ym1 / 3.0f - y2 / 6.0f;
  const float c2 = (ym1 + y1) / 2.0f - y0;
  const float c3 = (y0 - y1) / 2.0f + (y2 - ym1) / 6.0f;
  return flush_f32(((c3 * u + c2) * u + c1) * u + y0);
}

std::uint32_t feedback_passes(double g) {
  if (!(g > 0.0)) return 0;
  if (g >= 1.0) return std::numeric_limits<std::uint32_t>::max();
  // log2 0.001: g^p has fallen by 60 dB.
  const double p = std::ceil(-9.965784284662087 / log2_series(g));
  if (!(p > 0.0)) return 0;
  return common::saturating_ceil<std::uint32_t>(p);
}

}  // namespace pellam
