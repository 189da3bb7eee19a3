#include "engine/pellam/pellam-filters/formant_filter.h"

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

FormantFilter::FormantFilter(float sample_rate) : rate_(creative::next_rate(sample_rate, creative::kDefaultRate)) {
  for (std::size_t b = 0; b < kBands; ++b) {
    damping_[b] = kFormantBuiltDamping[b];
    coeffs_[b] = creative::band_coeffs(creative::prewarp_ratio(kFormantCentre[b] / rate_), damping_[b]);
    angles_[b] = std::min(kFormantCentre[b] / rate_, 0.45) * creative::kPi;
  }
}

void FormantFilter::configure(const FilterSettings& settings) {
  rate_ = creative::next_rate(settings.sample_rate, rate_);
  const double h = creative::lower_then_upper(settings.variant, 0.0f, 1.0f);
  const double q = creative::lower_then_upper(settings.resonance, 0.0f, 1.0f);
  const double scale = creative::lower_then_upper(settings.cutoff, 20.0f, 20000.0f) / 8000.0;
  const double rate = rate_;
  for (std::size_t b = 0; b < kBands; ++b) {
    const double centre = (kFormantCentre[b] + kFormantCentreShift[b] * h) * scale;
    const double width = std::max((kFormantWidth[b] + kFormantWidthShift[b] * h) * (1.0 - 0.75 * q), 1.0);
    damping_[b] = creative::damping_from_q(centre / width);
    // A band-pass peaks at 1/k, so weighting it by k times its level puts
    // each band's peak at that level.
    const double db = kFormantLevelDb[b] + kFormantLevelShiftDb[b] * h;
    weights_[b] = cents_to_ratio(static_cast<float>(db * kFormantCentsPerDb)) * damping_[b];
    coeffs_[b] = creative::band_coeffs(creative::prewarp_ratio(centre / rate), damping_[b]);
    angles_[b] = std::min(centre / rate, 0.45) * creative::kPi;
  }
}

void FormantFilter::reset() { memories_ = {}; }

void FormantFilter::process(std::span<float> buffer, std::optional<std::span<const float>> fm) {
  const std::size_t fm_count = fm ? fm->size() : 0;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    std::array<creative::BandCoeffs, kBands> coeffs = coeffs_;
    if (i < fm_count && (*fm)[i] != 0.0f) {
      const double ratio = exp2_series((*fm)[i]);
      for (std::size_t b = 0; b < kBands; ++b) {
        const double angle = std::min(angles_[b] * ratio, creative::kMaxAngle);
        coeffs[b] = creative::band_coeffs(static_cast<float>(creative::prewarp_tan(angle / 2.0)), damping_[b]);
      }
    }
    const float x = buffer[i];
    float y = 0.0f;
    for (std::size_t b = 0; b < kBands; ++b) y += weights_[b] * memories_[b].step(coeffs[b], x);
    buffer[i] = flush_f32(y);
  }
}

}  // namespace pellam
