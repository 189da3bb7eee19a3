#pragma once
// The chorus: up to four copies of the sound, each read from a short delay
// line whose delay a sine LFO sweeps between 5 and 25 ms, mixed with the dry
// sound. Each channel has its own line.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-fx/delay_line.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class ChorusUnit final : public FxUnit {
 public:
  // Allocates both lines: build off the audio thread.
  ChorusUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override;
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

 private:
  static constexpr std::size_t kMaxVoices = 4;

  void restart_lfos();

  ParamRef voices_;
  ParamRef rate_;
  ParamRef depth_;
  ParamRef mix_;
  std::string place_;
  DelayLine line_left_;
  DelayLine line_right_;
  double sample_rate_;
  double max_read_delay_;
  std::array<modfx::Phasor, kMaxVoices> lfos_{};
  modfx::Rotation rotation_{{}, -1.0f};  // no rate yet: the first block computes the turn
  std::uint64_t counter_ = 0;
  Smoother mix_smoother_;
  Smoother depth_smoother_;
  std::uint32_t silence_ = modfx::kRestingSilence;
  std::uint32_t idle_span_;
  bool started_ = false;
};

}  // namespace pellam
