/*
 * Passes each sample through the stages in series and feeds the last stage's output back into the
 * next sample. The control step turns the settings into an angle and a coefficient per stage and
 * leaves the memories alone, so the sound carries on across blocks. Modulated samples derive
 * temporary coefficients from the stored angles.
 */
#include "engine/pellam/pellam-filters/phaser_filter.h"

#include <cmath>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

// The angle is halved because prewarp_tan returns the tangent of twice its argument. At a quarter
// of the sample rate the angle is pi / 4, t is 1 and the coefficient 0.
float phaser_coefficient(double angle) {
  const auto t = static_cast<float>(prewarp_tan(angle / 2.0));
  return (1.0f - t) / (1.0f + t);
}

}  // namespace

PhaserFilter::PhaserFilter(float sample_rate)
    : rate_(creative::next_rate(sample_rate, creative::kDefaultRate)), built_rate_(sample_rate) {}

void PhaserFilter::configure(const FilterSettings& settings) {
  rate_ = creative::next_rate(settings.sample_rate, rate_);
  cutoff_ = lower_then_upper(settings.cutoff, 20.0f, 20000.0f);
  const float v = lower_then_upper(settings.variant, 0.0f, 1.0f);
  // A variant of 0.5 gives 3 + 1 = 4 stages. At 1 the floor is 6, held to 5 so the count stays at
  // six.
  stage_count_ = std::min(static_cast<std::uint64_t>(std::floor(v * 6.0f)), std::uint64_t{5}) + 1;
  // All-pass stages have unit gain, so 0.9 keeps the loop gain below 1 and the feedback decays.
  feedback_ = lower_then_upper(settings.resonance, 0.0f, 1.0f) * 0.9f;
  const double rate = rate_;
  for (std::uint64_t i = 0; i < stage_count_; ++i) {
    // Three stages get -1, 0 and 1: at a cutoff of 1000 they sit at 500, 1000 and 2000 Hz. A
    // single stage sits on the cutoff, which also avoids dividing by zero.
    const double spread = stage_count_ >= 2 ? 2.0 * static_cast<double>(i) / static_cast<double>(stage_count_ - 1) - 1.0 : 0.0;
    const double frequency = static_cast<double>(cutoff_) * exp2_series(spread);
    angles_[i] = std::min(frequency, 0.45 * rate) * std::numbers::pi / rate;
    stages_[i].coefficient = phaser_coefficient(angles_[i]);
  }
}

void PhaserFilter::reset() {
  for (Stage& s : stages_) {
    s.previous_input = 0.0f;
    s.previous_output = 0.0f;
  }
}

void PhaserFilter::process(std::span<float> buffer, std::optional<std::span<const float>> fm) {
  const std::size_t fm_count = fm ? fm->size() : 0;
  const std::size_t n = stage_count_;
  std::array<float, kMaxStages> coefficients{};
  for (std::size_t s = 0; s < n; ++s) coefficients[s] = stages_[s].coefficient;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    const bool modulated = i < fm_count && (*fm)[i] != 0.0f;
    if (modulated) {
      const double ratio = exp2_series((*fm)[i]);
      for (std::size_t s = 0; s < n; ++s) coefficients[s] = phaser_coefficient(std::min(angles_[s] * ratio, kMaxFilterAngle));
    }
    // Read before the stages run, so this is the previous sample's output.
    float u = buffer[i] + feedback_ * stages_[n - 1].previous_output;
    for (std::size_t s = 0; s < n; ++s) {
      Stage& stage = stages_[s];
      // Flushed as stored: after a note the chain decays towards zero and
      // would otherwise reach the denormal range.
      const float y = flush_f32((stage.previous_output + u) * coefficients[s] - stage.previous_input);
      stage.previous_input = flush_f32(u);
      stage.previous_output = y;
      u = y;
    }
    buffer[i] = u;
    if (modulated) {
      // Puts the configured coefficients back, since the next sample may have no offset and would
      // not compute its own.
      for (std::size_t s = 0; s < n; ++s) coefficients[s] = stages_[s].coefficient;
    }
  }
}

float PhaserFilter::cost(std::uint8_t tier) const {
  return (2.0f * static_cast<float>(stage_count_) + 1.0f) * creative::tier_factor(tier);
}

}  // namespace pellam
