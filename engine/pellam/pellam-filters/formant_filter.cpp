#include "engine/pellam/pellam-filters/formant_filter.h"

#include <array>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

// Band centres and widths at vowel position 0, their change towards
// position 1, and each band's level in dB: a set tuned for a cutoff of 8 kHz.
constexpr std::array<double, 3> kFormantCentre{800.0, 1150.0, 2900.0};
constexpr std::array<double, 3> kFormantCentreShift{-475.0, -450.0, -370.0};
constexpr std::array<double, 3> kFormantWidth{80.0, 90.0, 120.0};
constexpr std::array<double, 3> kFormantWidthShift{-30.0, -30.0, 50.0};
constexpr std::array<double, 3> kFormantLevelDb{0.0, -4.0, -20.0};
constexpr std::array<double, 3> kFormantLevelShiftDb{0.0, -12.0, -15.0};
constexpr std::array<float, 3> kFormantBuiltDamping{0.1f, 1.0f / 12.0f, 1.0f / 24.0f};
// Cents per decibel of amplitude: 1200 / (20 log10 2).
constexpr double kFormantCentsPerDb = 199.31569;

}  // namespace

FormantFilter::FormantFilter(float sample_rate)
    : rate_(creative::next_rate(sample_rate, creative::kDefaultRate)), built_rate_(sample_rate) {
  const double rate = rate_;
  for (std::size_t b = 0; b < kFormantCentre.size(); ++b) {
    bands_.set(b, creative::prewarp_ratio(kFormantCentre[b] / rate), kFormantBuiltDamping[b],
               std::min(kFormantCentre[b] / rate, 0.45) * std::numbers::pi, 1.0f);
  }
}

void FormantFilter::configure(const FilterSettings& settings) {
  rate_ = creative::next_rate(settings.sample_rate, rate_);
  const double h = lower_then_upper(settings.variant, 0.0f, 1.0f);
  const double q = lower_then_upper(settings.resonance, 0.0f, 1.0f);
  const double scale = lower_then_upper(settings.cutoff, 20.0f, 20000.0f) / 8000.0;
  const double rate = rate_;
  for (std::size_t b = 0; b < kFormantCentre.size(); ++b) {
    const double centre = (kFormantCentre[b] + kFormantCentreShift[b] * h) * scale;
    const double width = std::max((kFormantWidth[b] + kFormantWidthShift[b] * h) * (1.0 - 0.75 * q), 1.0);
    const float k = creative::damping_from_q(centre / width);
    // A band-pass peaks at 1/k, so weighting it by k times its level puts
    // each band's peak at that level.
    const double db = kFormantLevelDb[b] + kFormantLevelShiftDb[b] * h;
    const float weight = cents_to_ratio(static_cast<float>(db * kFormantCentsPerDb)) * k;
    bands_.set(b, creative::prewarp_ratio(centre / rate), k, std::min(centre / rate, 0.45) * std::numbers::pi, weight);
  }
}

}  // namespace pellam
