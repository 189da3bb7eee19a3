#pragma once
// Comb (type 12) and Flanger (type 15): one fractional delay line with its
// output fed back. The Comb low-passes its loop by `variant`; the Flanger
// takes the sign of its feedback from `variant` instead.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

class CombFilter final : public FilterUnit {
 public:
  // The ring holds 200 ms at the rate (48 kHz when it is not above 0); it is
  // the only allocation the unit makes.
  CombFilter(float sample_rate, bool flanger);

  void configure(const FilterSettings& settings) override;
  void reset() override;
  // Keeps the ring, cleared: its length depends on the build rate alone.
  void renew() override;
  void process(std::span<float> buffer, std::optional<std::span<const float>> fm) override;
  std::uint32_t take_event_count() override { return 0; }
  float cost(std::uint8_t tier) const override;
  void set_curve(std::span<const float>) override {}

  std::size_t ring_length() const { return ring_.size(); }

  // Test access: every memory the unit carries from sample to sample.
  template <class Visit>
  void for_each_memory(Visit&& visit) const {
    for (const float v : ring_) visit(v);
    visit(damping_memory_);
  }

 private:
  // Builds around a ring of the length the rate asks for; the ring is
  // cleared here, so a renewed unit reuses its own.
  CombFilter(std::vector<float> ring, float sample_rate, bool flanger);

  std::vector<float> ring_;
  std::uint64_t write_index_ = 0;
  float rate_;
  float delay_ = 2.0f;
  float feedback_ = 0.0f;
  float polarity_;
  float damping_memory_ = 0.0f;
  float damping_coefficient_ = 0.5f;
  float damping_mix_ = 0.0f;
  float cutoff_ = 1000.0f;
  float built_rate_;
  bool flanger_;
};

}  // namespace pellam
