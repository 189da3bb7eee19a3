#include "engine/pellam/pellam-filters/resonator_filter.h"

#include <cmath>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

ResonatorFilter::ResonatorFilter(float sample_rate) : rate_(creative::next_rate(sample_rate, creative::kDefaultRate)) {
  const creative::BandCoeffs built = creative::band_coeffs(creative::prewarp_ratio(1000.0 / std::max(rate_, 1.0f)), 0.5f);
  coeffs_.fill(built);
  damping_.fill(0.5f);
  weights_.fill(0.5f);
}

void ResonatorFilter::configure(const FilterSettings& settings) {
  rate_ = creative::next_rate(settings.sample_rate, rate_);
  const double f0 = creative::lower_then_upper(settings.cutoff, 20.0f, 20000.0f);
  const double q = creative::lower_then_upper(settings.resonance, 0.0f, 1.0f);
  const double stretch = 0.03 * creative::lower_then_upper(settings.variant, 0.0f, 1.0f);
  // Q from 2 at no resonance to 48 at full (4.58... = log2 24).
  const float k = creative::damping_from_q(2.0 * exp2_series(4.584962500721156 * q));
  const double rate = rate_;
  for (std::size_t p = 0; p < kPartials; ++p) {
    const auto n = static_cast<double>(p + 1);
    const double frequency = std::min(n * f0 * std::sqrt(1.0 + stretch * n * n), 0.45 * rate);
    coeffs_[p] = creative::band_coeffs(creative::prewarp_ratio(frequency / std::max(rate, 1.0)), k);
    angles_[p] = frequency * creative::kPi / rate;
    damping_[p] = k;
    // Every partial peaks at 0.5: a band-pass peaks at 1/k.
    weights_[p] = k / 2.0f;
  }
}

void ResonatorFilter::reset() { memories_ = {}; }

void ResonatorFilter::process(std::span<float> buffer, std::optional<std::span<const float>> fm) {
  const std::size_t fm_count = fm ? fm->size() : 0;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    std::array<creative::BandCoeffs, kPartials> coeffs = coeffs_;
    if (i < fm_count && (*fm)[i] != 0.0f) {
      const double ratio = exp2_series((*fm)[i]);
      for (std::size_t p = 0; p < kPartials; ++p) {
        const double angle = std::min(angles_[p] * ratio, creative::kMaxAngle);
        coeffs[p] = creative::band_coeffs(static_cast<float>(creative::prewarp_tan(angle / 2.0)), damping_[p]);
      }
    }
    const float x = buffer[i];
    float y = 0.0f;
    for (std::size_t p = 0; p < kPartials; ++p) y += weights_[p] * memories_[p].step(coeffs[p], x);
    buffer[i] = flush_f32(y);
  }
}

}  // namespace pellam
