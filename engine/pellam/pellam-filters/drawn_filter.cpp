/*
 * Shapes audio with a 64-tap kernel designed from a drawn magnitude curve. set_curve, or configure
 * with a new rate, calls rebuild, which samples the curve at the bins of a 128-point transform and
 * derives the taps; a new variant alone changes just the mix. process convolves in chunks of up to
 * 16 samples over line_, which carries the last 63 inputs from one block to the next.
 */
#include "engine/pellam/pellam-filters/drawn_filter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {
namespace {

// The drawn axis: log2 20 Hz to log2 20 kHz, and its width, log2 1000.
constexpr double kDrawnLowOctave = 4.321928094887363;
constexpr double kDrawnHighOctave = 14.287712379549449;
constexpr double kDrawnOctaveSpan = 9.965784284662085;
// -120 dB: the floor that keeps the logarithm of a zero point finite.
constexpr double kDrawnFloor = 1e-6;

}  // namespace

DrawnFilter::DrawnFilter(float sample_rate) : DrawnFilter(Fft(kDesignSize), sample_rate) {}

DrawnFilter::DrawnFilter(Fft plan, float sample_rate)
    : plan_(std::move(plan)), rate_(sample_rate > 0.0f ? sample_rate : 48000.0f), built_rate_(sample_rate) {
  points_.fill(1.0f);
  count_ = kDrawnPointLimit;
  // rebuild reads points_, count_ and rate_, so it has to follow any change to them.
  rebuild();
}

void DrawnFilter::renew() {
  *this = DrawnFilter(std::move(plan_), built_rate_);
  // As make_drawn_filter leaves it.
  configure(factory_filter_settings(built_rate_));
}

void DrawnFilter::configure(const FilterSettings& settings) {
  const float rate = settings.sample_rate > 0.0f ? settings.sample_rate : rate_;
  if (rate != rate_) {
    rate_ = rate;
    rebuild();
  }
  // NaN reads as 0, the dry signal.
  const float v = settings.variant;
  mix_ = v >= 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f);
}

// Clears the input memory alone; the kernel, curve and mix stay.
void DrawnFilter::reset() { line_.fill(0.0f); }

void DrawnFilter::set_curve(std::span<const float> points) {
  count_ = std::min(points.size(), kDrawnPointLimit);
  for (std::size_t i = 0; i < count_; ++i) {
    const float p = points[i];
    points_[i] = std::isfinite(p) ? std::min(std::max(p, 0.0f), 1.0f) : 1.0f;
  }
  rebuild();
}

float DrawnFilter::cost(std::uint8_t tier) const {
  const float factor = tier == 0 ? 1.0f : (tier == 1 ? 2.0f : 4.0f);
  return 66.0f * factor;
}

// The minimum-phase kernel by the real cepstrum: the log magnitude's
// cepstrum, folded onto positive quefrencies, is the log spectrum of the
// causal filter with that magnitude and the least delay.
void DrawnFilter::rebuild() {
  double* re = work_re_.data();
  double* im = work_im_.data();
  const std::size_t half = kDesignSize / 2;
  const double rate = rate_;
  const std::size_t n = count_;
  for (std::size_t i = 0; i <= half; ++i) {
    // With no points c stays 1 in every bin, which is the flat response.
    double c = 1.0;
    if (n == 1) {
      c = points_[0];
    } else if (n > 1) {
      // At 48 kHz the bins lie 375 Hz apart. Bin 1 with 64 points gives e of about 26.73, so it
      // reads 73% of the way from point 26 to point 27. The 0.5 keeps the logarithm of bin 0
      // finite before the clamp lifts it to 20 Hz.
      const double f = static_cast<double>(i) * rate / static_cast<double>(kDesignSize);
      const double octave = std::min(std::max(log2_series(std::max(f, 0.5)), kDrawnLowOctave), kDrawnHighOctave);
      const double e = (octave - kDrawnLowOctave) / kDrawnOctaveSpan * static_cast<double>(n - 1);
      const auto j = static_cast<std::size_t>(std::floor(e));
      // At the top of the axis j is n - 1 and has no right neighbour, so the last point is read
      // directly.
      c = j < n - 1 ? points_[j] + (static_cast<double>(points_[j + 1]) - points_[j]) * (e - static_cast<double>(j))
                    : points_[n - 1];
    }
    re[i] = log2_series(std::max(c, kDrawnFloor)) * kLn2;
    im[i] = 0.0;
  }
  // A real sequence has a spectrum of even magnitude, so the upper bins mirror the lower: bin 127
  // copies bin 1.
  for (std::size_t i = half + 1; i < kDesignSize; ++i) {
    re[i] = re[kDesignSize - i];
    im[i] = 0.0;
  }
  plan_.inverse(work_re_, work_im_);
  // Entries 1 to 63 take on the weight of their mirrors, 127 to 65, which are zeroed next. Entries
  // 0 and 64 are their own mirrors and stay as they are.
  for (std::size_t i = 1; i < half; ++i) re[i] = 2.0 * re[i];
  for (std::size_t i = half + 1; i < kDesignSize; ++i) re[i] = 0.0;
  for (std::size_t i = 0; i < kDesignSize; ++i) im[i] = 0.0;
  plan_.forward(work_re_, work_im_);
  for (std::size_t i = 0; i < kDesignSize; ++i) {
    const double magnitude = exp2_series(re[i] * kLog2E);
    const SinCos w = sincos_turns(im[i] / kTwoPiTurns);
    re[i] = magnitude * w.cos;
    im[i] = magnitude * w.sin;
  }
  plan_.inverse(work_re_, work_im_);
  // A denormal tap would slow every sample it multiplies.
  for (std::size_t j = 0; j < kDrawnTaps; ++j) {
    taps_[j] = flush_f32(static_cast<float>(re[j]));
    reversed_[kDrawnTaps - 1 - j] = taps_[j];
  }
}

float DrawnFilter::convolve(const float* oldest) const {
  // Eight running sums in a fixed order: independent lanes the compiler runs
  // side by side, with the same bits whether it does or not.
  const float* h = oldest;
  const float* k = reversed_.data();
  float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, a4 = 0.0f, a5 = 0.0f, a6 = 0.0f, a7 = 0.0f;
  // Steps by eight without a remainder loop, so kDrawnTaps has to stay a multiple of 8.
  for (std::size_t j = 0; j < kDrawnTaps; j += 8) {
    a0 += k[j] * h[j];
    a1 += k[j + 1] * h[j + 1];
    a2 += k[j + 2] * h[j + 2];
    a3 += k[j + 3] * h[j + 3];
    a4 += k[j + 4] * h[j + 4];
    a5 += k[j + 5] * h[j + 5];
    a6 += k[j + 6] * h[j + 6];
    a7 += k[j + 7] * h[j + 7];
  }
  return ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7));
}

void DrawnFilter::process(std::span<float> buffer, std::optional<std::span<const float>>) {
  const float wet = mix_;
  const float dry = 1.0f - wet;
  constexpr std::size_t kKept = kDrawnTaps - 1;
  float* fresh = line_.data() + kKept;
  while (!buffer.empty()) {
    const std::size_t m = std::min(buffer.size(), kChunk);
    // Filled even when the mix is 0, so a later rise of the mix finds the true history. The dry
    // path reads this copy too.
    for (std::size_t i = 0; i < m; ++i) fresh[i] = flush_f32(buffer[i]);
    if (wet >= 1.0f) {
      // New input i sits at index 63 + i, so the 64 values from i end exactly on it; i = 15
      // reaches index 78, the last in line_.
      for (std::size_t i = 0; i < m; ++i) buffer[i] = flush_f32(convolve(line_.data() + i));
    } else if (wet > 0.0f) {
      for (std::size_t i = 0; i < m; ++i) buffer[i] = flush_f32(wet * convolve(line_.data() + i) + dry * fresh[i]);
    } else {
      for (std::size_t i = 0; i < m; ++i) buffer[i] = fresh[i];
    }
    // Keeps the newest 63 inputs: after a chunk of 16, entries 16 to 78 move to 0 to 62. The
    // ranges overlap, which std::copy allows when moving towards the front.
    std::copy(line_.begin() + static_cast<std::ptrdiff_t>(m), line_.begin() + static_cast<std::ptrdiff_t>(m + kKept),
              line_.begin());
    buffer = buffer.subspan(m);
  }
}

FilterUnitPtr make_drawn_filter(float sample_rate) {
  auto unit = std::make_unique<DrawnFilter>(sample_rate);
  unit->configure(factory_filter_settings(sample_rate));
  return unit;
}

}  // namespace pellam
