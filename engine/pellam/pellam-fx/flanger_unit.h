#pragma once
// The flanger: per channel a short delay line with feedback whose delay one
// sine LFO sweeps between 0.1 and 10 ms, mixed with the dry sound. Both
// channels follow the same LFO.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-fx/delay_line.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class FlangerUnit final : public FxUnit {
 public:
  // Allocates both lines: build off the audio thread.
  FlangerUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override;
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

 private:
  // The row's default: the rotation is ready before the first block.
  static constexpr float kStartRate = 0.2f;


  ParamRef rate_;
  ParamRef depth_;
  ParamRef fb_;
  ParamRef mix_;
  std::string place_;
  DelayLine line_left_;
  DelayLine line_right_;
  double sample_rate_;
  double max_read_delay_;
  modfx::Phasor lfo_{};
  modfx::Rotation rotation_;
  std::uint64_t counter_ = 0;
  Smoother mix_smoother_;
  Smoother depth_smoother_;
  Smoother feedback_smoother_;
  std::uint32_t silence_ = modfx::kRestingSilence;
  // What the last sample ran with: the ring-out the idle test waits for.
  float last_depth_ = 0.0f;
  float last_feedback_ = 0.0f;
  bool started_ = false;
};

}  // namespace pellam
