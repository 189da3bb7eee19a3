#pragma once
// Phaser (type 14): a chain of one to six first-order all-pass stages spread
// over an octave either side of the cutoff, with feedback around the chain.
// The dry signal is mixed outside the unit.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-filters/creative_filter.h"
#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

class PhaserFilter final : public FilterUnit {
 public:
  explicit PhaserFilter(float sample_rate);

  void configure(const FilterSettings& settings) override;
  void reset() override;
  void process(std::span<float> buffer, std::optional<std::span<const float>> fm) override;
  void renew() override { *this = PhaserFilter(built_rate_); }
  std::uint32_t take_event_count() override { return 0; }
  float cost(std::uint8_t tier) const override;
  void set_curve(std::span<const float>) override {}

  // Test access: every memory the unit carries from sample to sample.
  template <class Visit>
  void for_each_memory(Visit&& visit) const {
    for (const Stage& s : stages_) {
      visit(s.previous_input);
      visit(s.previous_output);
    }
  }

 private:
  static constexpr std::size_t kMaxStages = 6;
  struct Stage {
    float coefficient = 0.0f;
    float previous_input = 0.0f;
    float previous_output = 0.0f;
  };
  std::array<Stage, kMaxStages> stages_{};
  std::array<double, kMaxStages> angles_{};
  std::uint64_t stage_count_ = 1;
  float rate_;
  float built_rate_;
  float feedback_ = 0.0f;
  float cutoff_ = 1000.0f;
};

}  // namespace pellam
