#pragma once
// The stereo compressor of the rack places comp1 and comp2: a linked peak or
// RMS detector on the input or on its own last output, a soft knee, attack
// and release in decibels, make-up, and a mix that scales the reduction.
// Six styles set a starting point that each moved control overrides.

#include <array>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class CompressorUnit final : public FxUnit {
 public:
  CompressorUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(FxKind::Compressor); }
  // Clears the detector, the envelope and the style in force; the next block
  // snaps the smoothers and takes the rows as they stand.
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView&, const FxContext&) const override { return 0; }
  bool is_idle() const override;
  float cost(const BankView&) const override { return 50.0f; }
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

 private:
  // What the style and the rows settle on for one block.
  struct Settings {
    float ratio;
    float knee;
    float attack;
    float release;
    bool rms;
  };
  Settings effective_settings(const BankView& bank);

  ParamRef style_;
  ParamRef topology_;
  ParamRef detect_;
  ParamRef threshold_;
  ParamRef ratio_;
  ParamRef knee_;
  ParamRef attack_;
  ParamRef release_;
  ParamRef makeup_;
  ParamRef mix_;
  std::string place_;
  double mean_square_left_ = 0.0;
  double mean_square_right_ = 0.0;
  double envelope_ = 0.0;  // dB, 0 or below
  Smoother threshold_smoother_;
  LogSmoother ratio_smoother_{2.0};
  Smoother knee_smoother_;
  Smoother makeup_smoother_;
  Smoother mix_smoother_;
  double attack_coefficient_ = 1.0;
  double release_coefficient_ = 1.0;
  double rms_coefficient_;
  float last_left_ = 0.0f;
  float last_right_ = 0.0f;
  float sample_rate_;
  int style_in_force_ = -1;
  // ratio, knee, attack, release, detect as the rows stood when the style
  // last changed; NaN when no style has been chosen since the start.
  std::array<float, 5> style_rows_;
  bool started_ = false;
};

}  // namespace pellam
