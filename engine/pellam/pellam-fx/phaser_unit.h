#pragma once
// The phaser: per channel a chain of 2 to 12 first-order all-pass stages
// whose break frequencies sit a factor 1.5 apart above 160 Hz and sweep
// together on a sine LFO, with feedback from the last stage to the first,
// mixed with the dry sound.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class PhaserUnit final : public FxUnit {
 public:
  static constexpr std::size_t kMaxStages = 12;

  // Binds the rows of `place`; built off the audio thread like every unit.
  PhaserUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override;
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

  // The all-pass coefficients of the twelve stages; the stages not in use
  // hold the sweep they had when the stage count last changed.
  std::span<const float, kMaxStages> stage_coefficients() const { return coefficients_; }

 private:
  struct StageStates {
    std::array<float, kMaxStages> outputs{};
    std::array<float, kMaxStages> inputs{};
  };

  // Stages from `stages` on keep their values.
  void set_coefficients(double sweep, std::uint64_t stages);
  void clear_stages();
  // One channel through the first `stages` stages; the last stage's output.
  float run_stages(StageStates& states, float input, float feedback, std::uint64_t stages) const;

  ParamRef poles_;
  ParamRef rate_;
  ParamRef depth_;
  ParamRef feedback_;
  ParamRef mix_;
  double sample_rate_;
  StageStates left_;
  StageStates right_;
  std::array<float, kMaxStages> coefficients_{};
  double sweep_ = 1.0;  // the factor the coefficients were last computed with
  // 160 Hz × 1.5^i, the break of stage i at sweep 1.
  std::array<double, kMaxStages> base_hz_{};
  modfx::Phasor phase_;
  modfx::Rotation rotation_;
  std::uint64_t counter_ = 0;
  Smoother mix_smoother_;
  Smoother depth_smoother_;
  Smoother feedback_smoother_;
  std::uint64_t stages_in_use_ = 6;
  std::uint32_t silence_count_;
  float last_feedback_ = 0.0f;
  bool started_ = false;
};

}  // namespace pellam
