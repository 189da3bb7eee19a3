#pragma once
// The multi-tap stereo echo: one recirculating loop per channel, a little
// over two seconds long, heard through six taps at multiples of the loop
// time. The loop's feedback runs through a soft drive and a high- and
// low-pass tone pair; its read point wobbles with a slow sine. A change of
// loop time either slides the read point (Tape, bending the pitch) or
// crossfades between the old and the new time (Digi).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-fx/biquad_section.h"
#include "engine/pellam/pellam-fx/delay_line.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class DelayUnit final : public FxUnit {
 public:
  static constexpr std::size_t kTaps = 6;

  // Allocates both lines: build off the audio thread.
  DelayUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override;
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

  // The loop time in seconds under the rows: a note value at the tempo (120
  // when the tempo is not above 0) or the free time, held to 1 ms..2 s.
  double loop_time(const BankView& bank, float tempo) const;
  // The farthest audible tap, in seconds, for the loop time `loop_seconds`.
  double longest_tap(const BankView& bank, double loop_seconds) const;

 private:
  // Applies the block's loop time under the chosen mode and answers the
  // longest loop time the block may read.
  double begin_time_change(double target, bool digi);

  ParamRef routing_;
  ParamRef glide_;
  ParamRef time_;
  ParamRef sync_;
  ParamRef fb_;
  ParamRef mix_;
  ParamRef spread_;
  std::array<ParamRef, kTaps> tap_ratio_;
  std::array<ParamRef, kTaps> tap_level_;
  ParamRef drive_;
  ParamRef tone_lp_;
  ParamRef tone_hp_;
  ParamRef mod_depth_;
  ParamRef mod_rate_;
  ParamRef duck_;
  ParamRef freeze_;

  std::string place_;
  DelayLine line_left_;
  DelayLine line_right_;
  double sample_rate_;
  double max_delay_;

  // Loop times in seconds: Tape glides one time; Digi crossfades from the
  // source to the destination.
  double gliding_time_ = 0.375;
  double source_time_ = 0.375;
  double destination_time_ = 0.375;

  modfx::Phasor lfo_start_;
  modfx::Phasor lfo_;
  modfx::Rotation lfo_rotation_{{}, -1.0f};  // no rate yet: the first block computes the turn

  BiquadSection high_pass_left_;
  BiquadSection high_pass_right_;
  BiquadSection low_pass_left_;
  BiquadSection low_pass_right_;

  Smoother mix_smoother_;
  Smoother fb_smoother_;
  Smoother duck_smoother_;
  Smoother drive_smoother_;
  Smoother spread_smoother_;
  Smoother depth_smoother_;
  std::array<Smoother, kTaps> level_smoothers_;

  float sample_rate_f32_;
  std::uint32_t crossfade_counter_ = 0;
  std::uint32_t crossfade_length_;
  float last_tempo_ = 120.0f;
  float last_high_pass_ = -1.0f;
  float last_low_pass_ = -1.0f;
  float freeze_level_ = 0.0f;
  float freeze_step_;
  float duck_envelope_ = 0.0f;
  float duck_attack_;
  float duck_release_;
  std::uint32_t silent_writes_ = modfx::kRestingSilence;
  std::uint32_t idle_threshold_ = 0;
  bool started_ = false;
  bool digi_ = true;  // the time-change mode of the previous block
};

}  // namespace pellam
