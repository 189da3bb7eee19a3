#include "engine/pellam/pellam-analysis/loudness.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/saturating.h"
#include "engine/pellam/pellam-analysis/spectral_analyser.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

constexpr float kNoLoudness = -144.0f;

// tan(pi f / rate) as a ratio of series sines.
double prewarped_tan(double corner, double rate) {
  const double f = corner / rate * 0.5;
  return sin_turns(f) / sin_turns(f + 0.25);
}

// The K-weighting pair: a high shelf for the head's acoustic effect, then
// the high pass of the revised low-frequency B-curve. Direct form I.
class KWeighting {
 public:
  explicit KWeighting(double rate) {
    const double k = prewarped_tan(1681.974450955533, rate);
    constexpr double kVh = 1.5848647011308554;
    constexpr double kVb = 1.2587209302325615;
    constexpr double kQ = 0.7071752369554196;
    const double a0 = 1.0 + k / kQ + k * k;
    b0_ = (kVh + kVb * k / kQ + k * k) / a0;
    b1_ = 2.0 * (k * k - kVh) / a0;
    b2_ = (kVh - kVb * k / kQ + k * k) / a0;
    a1_ = 2.0 * (k * k - 1.0) / a0;
    a2_ = (1.0 - k / kQ + k * k) / a0;

    const double kh = prewarped_tan(38.13547087602444, rate);
    constexpr double kHighPassQ = 0.5003270373238773;
    const double ha0 = 1.0 + kh / kHighPassQ + kh * kh;
    ha1_ = 2.0 * (kh * kh - 1.0) / ha0;
    ha2_ = (1.0 - kh / kHighPassQ + kh * kh) / ha0;
  }

  // Σ z² over the samples, the state running on from the previous call.
  double energy(std::span<const float> samples) {
    double sum = 0.0;
    for (float sample : samples) {
      const double x = sample_or_zero(sample);
      const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
      x2_ = x1_;
      x1_ = x;
      // The high pass's numerator is 1, -2, 1, undivided by its a0.
      const double z = y - 2.0 * y1_ + y2_ - ha1_ * z1_ - ha2_ * z2_;
      y2_ = y1_;
      y1_ = y;
      z2_ = z1_;
      z1_ = z;
      sum += z * z;
    }
    return sum;
  }

 private:
  double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
  double ha1_ = 0.0, ha2_ = 0.0;
  double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0, z1_ = 0.0, z2_ = 0.0;
};

double block_loudness(double energy) {
  return log2_series(std::max(energy, 1e-60)) * kLog10Of2 * 10.0 - 0.691;
}

}  // namespace

float integrated_loudness(std::span<const float> first, std::span<const float> second, float sample_rate) {
  const std::span<const float> other = second.empty() ? first : second;
  const std::size_t n = std::min(first.size(), other.size());
  if (!(sample_rate > 1000.0f) || n == 0) return kNoLoudness;
  const auto rate = static_cast<double>(sample_rate);
  // The same samples in both channels filter to the same energies.
  const bool twice = other.data() == first.data();

  KWeighting left(rate);
  KWeighting right(rate);
  const auto both = [&](std::size_t offset, std::size_t count) {
    const double e = left.energy(first.subspan(offset, count));
    return e + (twice ? e : right.energy(other.subspan(offset, count)));
  };

  const std::size_t step = std::max<std::size_t>(common::saturating_floor<std::size_t>(0.1 * rate + 0.5), 1);
  std::vector<double> blocks;
  // n < 4 × step, written so that a huge step cannot wrap.
  if (n / 4 < step) {
    blocks.push_back(both(0, n) / static_cast<double>(n));
  } else {
    const std::size_t steps = n / step;
    std::vector<double> sub(steps);
    for (std::size_t i = 0; i < steps; ++i) sub[i] = both(i * step, step);
    const auto block_length = static_cast<double>(4 * step);
    blocks.resize(steps - 3);
    for (std::size_t i = 0; i + 3 < steps; ++i) blocks[i] = (sub[i] + sub[i + 1] + sub[i + 2] + sub[i + 3]) / block_length;
  }

  double sum = 0.0;
  std::size_t count = 0;
  for (double z : blocks) {
    if (z > 0.0 && block_loudness(z) > -70.0) {
      sum += z;
      ++count;
    }
  }
  if (count == 0) return kNoLoudness;
  const double gate = block_loudness(sum / static_cast<double>(count)) - 10.0;

  double loud_sum = 0.0;
  std::size_t loud_count = 0;
  for (double z : blocks) {
    if (z > 0.0 && block_loudness(z) > -70.0 && block_loudness(z) > gate) {
      loud_sum += z;
      ++loud_count;
    }
  }
  if (loud_count == 0) return static_cast<float>(gate + 10.0);
  return static_cast<float>(block_loudness(loud_sum / static_cast<double>(loud_count)));
}

}  // namespace pellam
