#pragma once
// Resonator (type 17): six band-pass partials on the harmonics of the
// cutoff, stretched apart like a stiff string's by `variant`.

#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-filters/creative_filter.h"
#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

class ResonatorFilter final : public FilterUnit {
 public:
  explicit ResonatorFilter(float sample_rate);

  void configure(const FilterSettings& settings) override;
  void reset() override { partials_.clear(); }
  void process(std::span<float> buffer, std::optional<std::span<const float>> fm) override { partials_.process(buffer, fm); }
  void renew() override { *this = ResonatorFilter(built_rate_); }
  std::uint32_t take_event_count() override { return 0; }
  float cost(std::uint8_t tier) const override { return 42.0f * creative::tier_factor(tier); }
  void set_curve(std::span<const float>) override {}

  // Test access: every memory the unit carries from sample to sample.
  template <class Visit>
  void for_each_memory(Visit&& visit) const {
    partials_.for_each_memory(visit);
  }

 private:
  static constexpr std::size_t kPartials = 6;
  creative::BandBank<kPartials> partials_;
  float rate_;
  float built_rate_;
};

}  // namespace pellam
