#pragma once
// Gain, stereo width, balance and bass mono: the utility places of a rack.

#include <array>
#include <string_view>

#include "engine/pellam/pellam-dsp/biquad_coeffs.h"
#include "engine/pellam/pellam-fx/biquad_section.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class UtilityUnit final : public FxUnit {
 public:
  UtilityUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(FxKind::Utility); }
  // The smoothers keep their values; the next block starts them at its rows.
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView&, const FxContext&) const override { return 0; }
  bool is_idle() const override { return true; }
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView&) const override { return std::nullopt; }

 private:
  ParamRef gain_;   // dB
  ParamRef width_;  // 0..2, 1 leaves the image
  ParamRef pan_;    // -1..1
  ParamRef mono_;   // Hz; 0.5 and below is off
  Smoother gain_smoother_;
  Smoother width_smoother_;
  Smoother pan_smoother_;
  Smoother mono_smoother_;  // the bass-mono amount, 0..1
  std::array<BiquadSection, 2> low_pass_;
  float sample_rate_;
  float design_frequency_ = 0.0f;
  bool started_ = false;
  bool filter_active_ = false;
};

}  // namespace pellam
