#pragma once
// Soft, hard, folding and rectifying distortion at twice the rate, with DC
// blocked around the curve, a tone tilt and a dry/wet mix.

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/pellam/pellam-fx/drive_channel.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class DistortionUnit final : public FxUnit {
 public:
  DistortionUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(FxKind::Distortion); }
  // Idle again until sound arrives; the next block starts the smoothers at
  // its rows.
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView&, const FxContext&) const override { return 0; }
  bool is_idle() const override { return silence_ >= idle_limit_; }
  float cost(const BankView&) const override { return 38.0f; }
  std::optional<nlohmann::json> settings_document(const BankView&) const override { return std::nullopt; }

 private:
  enum class Curve : std::uint8_t { Soft, Hard, Fold, Rectify };

  float wet(drivefx::Channel& ch, float x, Curve curve, float drive, float compensation);

  ParamRef mode_;
  ParamRef drive_;
  ParamRef tone_;
  ParamRef mix_;
  std::array<drivefx::Channel, 2> channels_;
  Smoother drive_smoother_;
  Smoother tone_smoother_;
  Smoother mix_smoother_;
  float sample_rate_;
  std::uint32_t silence_;
  std::uint32_t idle_limit_;
  bool started_ = false;
  // The drive gain by its smoothed dB, kept while the dB stands still.
  double drive_db_;
  float drive_gain_ = 1.0f;
};

}  // namespace pellam
