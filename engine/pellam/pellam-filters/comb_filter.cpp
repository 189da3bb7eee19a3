#include "engine/pellam/pellam-filters/comb_filter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/zeroed_buffer.h"
#include "engine/pellam/pellam-filters/creative_filter.h"

namespace pellam {

namespace {

float comb_construction_rate(float sample_rate) { return creative::next_rate(sample_rate, creative::kDefaultRate); }

// 200 ms, with room for the two samples an interpolated read spans beyond
// the longest delay.
std::uint64_t comb_ring_length(float rate) {
  return static_cast<std::uint64_t>(std::floor(4.0 * static_cast<double>(rate) / 20.0)) + 4;
}

}  // namespace

CombFilter::CombFilter(float sample_rate, bool flanger)
    : CombFilter(zeroed_f32_buffer(comb_ring_length(comb_construction_rate(sample_rate))), sample_rate, flanger) {}

CombFilter::CombFilter(std::vector<float> ring, float sample_rate, bool flanger)
    : ring_(std::move(ring)),
      rate_(comb_construction_rate(sample_rate)),
      polarity_(flanger ? -1.0f : 1.0f),
      built_rate_(sample_rate),
      flanger_(flanger) {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
}

void CombFilter::renew() { *this = CombFilter(std::move(ring_), built_rate_, flanger_); }

void CombFilter::configure(const FilterSettings& settings) {
  rate_ = creative::next_rate(settings.sample_rate, rate_);
  feedback_ = lower_then_upper(settings.resonance, 0.0f, 1.0f) * 0.95f;
  damping_mix_ = lower_then_upper(settings.variant, 0.0f, 1.0f);
  cutoff_ = lower_then_upper(settings.cutoff, 20.0f, 20000.0f);
  const auto longest = static_cast<float>(ring_.size() - 2);
  delay_ = std::min(longest, std::max(rate_ / cutoff_, 1.0f));
  if (flanger_) {
    polarity_ = settings.variant >= 0.5f ? 1.0f : -1.0f;
    return;
  }
  // Below a rate of about 22 Hz the floor of 10 Hz lies above 0.45 of the
  // rate; the ceiling then wins, which keeps the loop's low-pass stable.
  const double fd = lower_then_upper(static_cast<double>(cutoff_) / 2.0, 10.0, 0.45 * static_cast<double>(rate_));
  const double exponent = -std::numbers::pi * 2.0 * fd / static_cast<double>(rate_);
  damping_coefficient_ = static_cast<float>(1.0 - exp2_series(exponent * kLog2E));
}

void CombFilter::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  write_index_ = 0;
  damping_memory_ = 0.0f;
}

void CombFilter::process(std::span<float> buffer, std::optional<std::span<const float>> fm) {
  const std::uint64_t length = ring_.size();
  const auto longest = static_cast<float>(length - 2);
  const std::size_t fm_count = fm ? fm->size() : 0;
  const float loop_gain = polarity_ * feedback_;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    float d = delay_;
    if (i < fm_count && (*fm)[i] != 0.0f) {
      // A positive offset shortens the delay and so raises the comb's pitch.
      d = lower_then_upper(delay_ * exp2_f32(-(*fm)[i]), 1.0f, longest);
    }
    const auto whole = static_cast<std::uint64_t>(d);
    const float frac = d - static_cast<float>(whole);
    std::uint64_t near = write_index_ + length - whole;
    if (near >= length) near -= length;
    const std::uint64_t far = near == 0 ? length - 1 : near - 1;
    const float a = ring_[near];
    float delayed = a + (ring_[far] - a) * frac;
    if (!flanger_) {
      damping_memory_ = flush_f32(damping_memory_ + (delayed - damping_memory_) * damping_coefficient_);
      delayed = (1.0f - damping_mix_) * delayed + damping_mix_ * damping_memory_;
    }
    // A tail below 1e-30 would circulate as denormals for as long as the
    // loop rings; it is inaudible, so the ring stores 0 instead.
    const float y = flush_f32(delayed * loop_gain + buffer[i]);
    ring_[write_index_] = y;
    buffer[i] = y;
    if (++write_index_ == length) write_index_ = 0;
  }
}

float CombFilter::cost(std::uint8_t tier) const { return (flanger_ ? 3.0f : 6.0f) * creative::tier_factor(tier); }

}  // namespace pellam
