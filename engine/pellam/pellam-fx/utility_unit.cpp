/*
 * Applies bass mono, width, balance and gain, in that order, to a stereo block in place. The rows
 * are read once per block and become smoother targets; the sample loop then steps all four
 * smoothers for every sample, whether or not a stage is skipped. The first block after
 * construction or reset starts at its row values instead of gliding to them. The low-pass pair
 * runs while bass mono is on or still fading out.
 */
#include "engine/pellam/pellam-fx/utility_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

// Rows the bank holds as NaN read as the missing row would, so a broken
// value leaves the image alone rather than folding it to mono.
float utility_row_clamped(float value, float low, float high, float missing) {
  // The test must come first: std::max and std::min give back their first argument when a
  // comparison with NaN is false, so a NaN would pass through the clamp.
  if (std::isnan(value)) return missing;
  return std::min(std::max(value, low), high);
}

// A NaN frequency compares false and so counts as off.
bool utility_mono_on(float frequency) { return frequency > 0.5f; }


}  // namespace

UtilityUnit::UtilityUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : gain_(bind_unit_param(table, place, "gain", 0.0f)),
      width_(bind_unit_param(table, place, "width", 1.0f)),
      pan_(bind_unit_param(table, place, "pan", 0.0f)),
      mono_(bind_unit_param(table, place, "mono", 0.0f)),
      sample_rate_(fx_unit_rate(sample_rate)) {
  gain_smoother_.snap(1.0);
  width_smoother_.snap(1.0);
  pan_smoother_.snap(0.0);
  mono_smoother_.snap(0.0);
  gain_smoother_.set_time(0.002f, sample_rate_);
  width_smoother_.set_time(0.002f, sample_rate_);
  pan_smoother_.set_time(0.002f, sample_rate_);
  mono_smoother_.set_time(0.005f, sample_rate_);
}

void UtilityUnit::reset() {
  started_ = false;
  filter_active_ = false;
  // Zero differs from every frequency that counts as on, so the next block with bass mono designs
  // the filter afresh.
  design_frequency_ = 0.0f;
  for (BiquadSection& lp : low_pass_) lp.clear();
}

float UtilityUnit::cost(const BankView& bank) const { return utility_mono_on(mono_.read(bank)) ? 16.0f : 6.0f; }

void UtilityUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const double gain = db_to_gain(gain_.read(bank));
  const double width = utility_row_clamped(width_.read(bank), 0.0f, 2.0f, 1.0f);
  const double pan = utility_row_clamped(pan_.read(bank), -1.0f, 1.0f, 0.0f);
  const float frequency = mono_.read(bank);
  const bool mono_on = utility_mono_on(frequency);
  const double amount = mono_on ? 1.0 : 0.0;

  gain_smoother_.target = gain;
  width_smoother_.target = width;
  pan_smoother_.target = pan;
  mono_smoother_.target = amount;
  if (!started_) {
    gain_smoother_.current = gain;
    width_smoother_.current = width;
    pan_smoother_.current = pan;
    mono_smoother_.current = amount;
    started_ = true;
  }

  if (mono_on) {
    // Coefficients are redesigned only when the row has really moved; the filter states carry on
    // across the change.
    if (std::fabs(frequency - design_frequency_) > 0.001f) {
      const BiquadCoeffs coeffs = BiquadCoeffs::low_pass(frequency, 0.7071f, sample_rate_);
      low_pass_[0].coeffs = coeffs;
      low_pass_[1].coeffs = coeffs;
      design_frequency_ = frequency;
    }
    // Switching on again during a fade-out finds the filter still active and keeps its states,
    // since clearing them in mid-signal would cause a jump.
    if (!filter_active_) {
      for (BiquadSection& lp : low_pass_) lp.clear();
      filter_active_ = true;
    }
  }

  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto g = static_cast<float>(gain_smoother_.step());
    const auto w = static_cast<float>(width_smoother_.step());
    const auto p = static_cast<float>(pan_smoother_.step());
    const auto m = static_cast<float>(mono_smoother_.step());
    // A non-finite sample would otherwise enter the recursive filter states and stay there.
    float l = std::isfinite(left[i]) ? left[i] : 0.0f;
    float r = std::isfinite(right[i]) ? right[i] : 0.0f;
    if (filter_active_) {
      const float low_l = low_pass_[0].run(l);
      const float low_r = low_pass_[1].run(r);
      // Only the low band is exchanged for the shared one. With m = 1, l = 0.8, low_l = 0.6 and
      // low_r = 0.2, mid is 0.4 and l becomes 0.6: its upper part of 0.2 plus the shared lows.
      const float mid = (low_l + low_r) / 2.0f;
      l += m * (mid - low_l);
      r += m * (mid - low_r);
    }
    if (w != 1.0f) {
      // The sum l + r is unchanged. For l = 1, r = 0, a width of 0 gives 0.5 and 0.5, and a width
      // of 2 gives 1.5 and -0.5.
      const float d = (w - 1.0f) * (l - r) / 2.0f;
      l += d;
      r -= d;
    }
    if (p != 0.0f) {
      // Balance only turns the far side down: p = 0.5 halves the left and leaves the right at 1.
      l *= std::min(1.0f - p, 1.0f);
      r *= std::min(1.0f + p, 1.0f);
    }
    if (g != 1.0f) {
      l *= g;
      r *= g;
    }
    left[i] = l;
    right[i] = r;
  }

  // The low-pass keeps running through the fade-out; once the amount is
  // gone it stops, and starts from clear states when switched on again.
  if (!mono_on && filter_active_ && mono_smoother_.current == 0.0) filter_active_ = false;
}

}  // namespace pellam
