#pragma once
// The string-machine ensemble: two to six copies of the sound, each read
// from a delay line at its own base delay between 12 and 62 ms, swept by two
// slow sine LFOs of fixed rates and spread across the stereo image.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-fx/delay_line.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class EnsembleUnit final : public FxUnit {
 public:
  // Allocates both lines: build off the audio thread.
  EnsembleUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override;
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

 private:
  static constexpr std::size_t kMaxVoices = 6;

  void restart_lfos();

  ParamRef voices_;
  ParamRef detune_;
  ParamRef width_;
  ParamRef mix_;
  std::string place_;
  DelayLine line_left_;
  DelayLine line_right_;
  double sample_rate_;
  double max_read_delay_;
  // Voice k's two LFOs are k (fast) and k + 6 (slow).
  std::array<modfx::Phasor, 2 * kMaxVoices> lfos_{};
  // Fixed rates: the rotations are made once.
  SinCos fast_rotation_;
  SinCos slow_rotation_;
  Smoother mix_smoother_;
  Smoother detune_smoother_;
  Smoother width_smoother_;
  std::uint32_t silence_ = modfx::kRestingSilence;
  std::uint32_t idle_span_;
  bool started_ = false;
};

}  // namespace pellam
