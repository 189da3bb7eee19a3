#pragma once
// Formant (type 13): three resonant bands placed by `variant` between the
// vowel positions of "a" and "u", scaled by the cutoff, summed with falling
// levels.

#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-filters/creative_filter.h"
#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

class FormantFilter final : public FilterUnit {
 public:
  explicit FormantFilter(float sample_rate);

  void configure(const FilterSettings& settings) override;
  void reset() override { bands_.clear(); }
  void process(std::span<float> buffer, std::optional<std::span<const float>> fm) override { bands_.process(buffer, fm); }
  void renew() override { *this = FormantFilter(built_rate_); }
  std::uint32_t take_event_count() override { return 0; }
  float cost(std::uint8_t tier) const override { return 21.0f * creative::tier_factor(tier); }
  void set_curve(std::span<const float>) override {}

  // Test access: every memory the unit carries from sample to sample.
  template <class Visit>
  void for_each_memory(Visit&& visit) const {
    bands_.for_each_memory(visit);
  }

 private:
  creative::BandBank<3> bands_;
  float rate_;
  float built_rate_;
};

}  // namespace pellam
