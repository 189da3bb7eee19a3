/*
 * Tunes a bank of six band-passes to stretched multiples of the cutoff and leaves the filtering
 * and its memories to the bank. Each configure sets all partials anew from the settings.
 */
#include "engine/pellam/pellam-filters/resonator_filter.h"

#include <cmath>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

ResonatorFilter::ResonatorFilter(float sample_rate)
    : rate_(creative::next_rate(sample_rate, creative::kDefaultRate)), built_rate_(sample_rate) {
  // Until the first configure all partials share one 1 kHz tuning; their angle of 0 is a
  // placeholder that configure replaces.
  const float g = creative::prewarp_ratio(1000.0 / std::max(static_cast<double>(rate_), 1.0));
  for (std::size_t p = 0; p < kPartials; ++p) partials_.set(p, g, 0.5f, 0.0, 0.5f);
}

void ResonatorFilter::configure(const FilterSettings& settings) {
  rate_ = creative::next_rate(settings.sample_rate, rate_);
  const double f0 = lower_then_upper(settings.cutoff, 20.0f, 20000.0f);
  const double q = lower_then_upper(settings.resonance, 0.0f, 1.0f);
  const double stretch = 0.03 * lower_then_upper(settings.variant, 0.0f, 1.0f);
  // Q from 2 at no resonance to 48 at full (4.58... = log2 24).
  const float k = creative::damping_from_q(2.0 * exp2_series(4.584962500721156 * q));
  const double rate = rate_;
  for (std::size_t p = 0; p < kPartials; ++p) {
    const auto n = static_cast<double>(p + 1);
    // At full stretch the sixth partial gets sqrt(1 + 0.03 * 36) = 1.44, so it sits at 8.65 times
    // the cutoff instead of 6. Partials past 0.45 of the rate gather at that limit.
    const double frequency = std::min(n * f0 * std::sqrt(1.0 + stretch * n * n), 0.45 * rate);
    // Every partial peaks at 0.5: a band-pass peaks at 1/k.
    partials_.set(p, creative::prewarp_ratio(frequency / std::max(rate, 1.0)), k, frequency * std::numbers::pi / rate, k / 2.0f);
  }
}

}  // namespace pellam
