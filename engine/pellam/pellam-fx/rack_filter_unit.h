#pragma once
// One of the eighteen layer filter types as a stereo insert of a rack, with
// drive and a dry/wet mix. Every type is built for both channels when the
// unit is built, so a type change on the audio thread only crossfades from
// the old filter to the new one over 10 ms. The circuit types run at twice
// the rate when the render quality asks for it and the rate is low enough.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/pellam/pellam-dsp/halfband_oversampler.h"
#include "engine/pellam/pellam-filters/filter_unit.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

// Samples the unit processes at a time.
inline constexpr std::size_t kRackFilterStep = 16;

using RackFilterBank = std::array<FilterUnitPtr, kFilterTypeCount>;

// One filter of every type, in type order, built for `sample_rate`.
RackFilterBank build_filter_bank(float sample_rate);

// The settings a rack filter hands its filters at render quality 0, 1 or 2
// (the refinement grows with the level), at `rate`.
FilterSettings rack_filter_settings(std::uint8_t quality, float rate, float cutoff, float resonance, float drive);

// 2 when the type is a circuit model and the quality and the rate call for
// it, else 1.
std::uint32_t rack_filter_factor(std::uint8_t type, std::uint8_t quality, float sample_rate);

// How long a type rings after its input stops, in samples: at least 12000,
// the longer decays of the clean, formant, resonator and feedback types by
// their cutoff and resonance.
std::uint32_t filter_tail_len(std::uint8_t type, float cutoff, float resonance, float sample_rate);

class RackFilterUnit final : public FxUnit {
 public:
  RackFilterUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(FxKind::Filter); }
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override { return silent_count_ >= idle_threshold_; }
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView&) const override { return std::nullopt; }

  std::uint32_t oversampling_factor() const { return factor_; }

 private:
  struct Rows {
    std::uint8_t type;
    float cutoff;
    float resonance;
    float drive;
    float mix;
  };

  Rows read_rows(const BankView& bank) const;
  void configure_type(std::uint8_t type, const FilterSettings& settings);
  void reset_type(std::uint8_t type);
  void use_factor(std::uint32_t factor);
  FilterSettings sent_settings() const;
  // One channel's wet samples for a step of n dry samples.
  void run_channel(std::size_t channel, std::span<const float> dry, std::span<float> wet,
                   std::span<const float> ramp);

  ParamRef type_;
  ParamRef cut_;
  ParamRef res_;
  ParamRef drive_;
  ParamRef mix_;
  // Per channel: the way up, then the way down.
  std::array<HalfbandOversampler, 4> oversamplers_;
  float sample_rate_;
  std::array<RackFilterBank, 2> banks_;
  std::uint8_t current_type_ = 4;
  std::uint8_t previous_type_ = 4;
  std::uint32_t factor_ = 1;
  // The current and the faded-out filter's samples of one step, at up to
  // twice the rate.
  std::array<std::array<float, 2 * kRackFilterStep>, 2> work_{};
  Smoother mix_smoother_;
  float sent_cutoff_ = 2000.0f;
  float sent_resonance_ = 0.0f;
  float sent_drive_ = 0.0f;
  std::uint8_t sent_quality_ = 0;
  std::uint32_t fade_count_ = 0;
  std::uint32_t silent_count_;
  std::uint32_t idle_threshold_ = 12000;
  bool crossfading_ = false;
  bool started_ = false;
};

}  // namespace pellam
