#pragma once
// Tape, console and tube saturation at twice the rate, with a tone tilt, a
// dry/wet mix and an output level. Tape adds its emphasis shelves around the
// curve, a slow wow from a swept delay and a low hiss.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-dsp/masked_delay_line.h"
#include "engine/pellam/pellam-fx/biquad_section.h"
#include "engine/pellam/pellam-fx/drive_channel.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/smoother.h"
#include "engine/pellam/pellam-fx/unit_document.h"

namespace pellam {

class SaturationUnit final : public FxUnit {
 public:
  SaturationUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(FxKind::Saturation); }
  // Filters, lines and the wow's clock restart; the hiss runs on and the
  // next block starts the smoothers at its rows.
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  // What the 5 Hz blockers take to fall by 60 dB.
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

  // The rows of the document in their order, bound or not read by the sound.
  std::array<UnitRowEntry, 21> document_rows() const;

 private:
  // One channel with its tape stages.
  struct SatChannel {
    SatChannel(float sample_rate, std::size_t wow_samples) : stages(sample_rate), wow(wow_samples) {}
    drivefx::Channel stages;
    MaskedDelayLine wow;
    BiquadSection pre_high;
    BiquadSection pre_low;
    BiquadSection post_low;
    BiquadSection post_high;
  };

  // What one frame of the curve needs from the smoothers.
  struct SatFrame {
    float drive = 1.0f;
    float bias = 0.0f;
    float offset = 0.0f;  // the curve's value at the bias alone
    double wow_delay = 1.0;  // D in samples of the doubled rate
  };

  void design_emphasis(bool tape);
  float tape_wet(SatChannel& ch, float x, const SatFrame& f);
  float shaped_wet(SatChannel& ch, float x, const SatFrame& f, bool tube);
  float next_hiss();

  ParamRef mode_;
  ParamRef drive_;
  ParamRef tone_;
  ParamRef mix_;
  ParamRef output_;
  ParamRef band_;
  ParamRef band_freq_;
  std::array<ParamRef, 3> band_drive_;
  std::array<ParamRef, 3> band_mix_;
  std::array<ParamRef, 3> band_output_;
  ParamRef tape_speed_;
  ParamRef tape_bias_;
  ParamRef tape_hiss_;
  ParamRef tape_wow_;
  ParamRef tube_bias_;

  std::string place_;
  std::array<SatChannel, 2> channels_;
  std::uint64_t noise_;

  Smoother drive_smoother_;
  Smoother tone_smoother_;
  Smoother mix_smoother_;
  Smoother output_smoother_;
  Smoother hiss_smoother_;
  Smoother wow_smoother_;
  Smoother speed_smoother_;
  Smoother tape_bias_smoother_;
  Smoother tube_bias_smoother_;

  std::uint64_t counter_ = 0;
  float sample_rate_;
  bool started_ = false;

  // Gains by their smoothed dB, kept while the dB stands still: the series
  // behind them is the dearest step of a frame.
  double drive_db_ = 0.0;
  float drive_gain_ = 1.0f;
  double output_db_ = 0.0;
  float output_gain_ = 1.0f;
  double hiss_level_ = 0.0;
  float hiss_gain_ = 0.0f;
  float bias_ = 0.0f;
  float bias_offset_ = 0.0f;
  bool bias_tape_ = false;
};

}  // namespace pellam
