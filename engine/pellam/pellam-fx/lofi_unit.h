#pragma once
// The lo-fi unit: a cheap sampler's damage. The input is sampled at a lower
// rate and held (no interpolation and no anti-alias filter, so the highs
// fold back), measured with fewer bits, optionally dithered with noise of
// one step, and blended with the dry sound.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class LofiUnit final : public FxUnit {
 public:
  LofiUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override;
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

 private:
  ParamRef bits_;
  ParamRef rate_;
  ParamRef noise_;
  ParamRef mix_;
  std::string place_;
  float held_left_ = 0.0f;
  float held_right_ = 0.0f;
  std::uint64_t noise_state_;
  Smoother mix_smoother_;
  Smoother noise_smoother_;
  float sample_rate_;
  float phase_ = 1.0f;  // 1: the first frame takes a sample
  std::uint32_t silence_ = modfx::kRestingSilence;
  std::uint32_t idle_limit_;
  bool started_ = false;
};

}  // namespace pellam
