#pragma once
// The output limiter of a rack: an input gain into a peak limiter that
// holds each channel's estimated true peak under a ceiling, with a soft knee
// by style, an instant attack, a hold and a release. The audio is not
// delayed; inter-sample peaks are caught by looking at the signal at twice
// the rate.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-dsp/halfband_oversampler.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

// The knee widths in dB of the styles "CLEAN", "DENSE" and "PUNCH".
inline constexpr std::array<float, 3> kLimiterKneeDb = {0.5f, 2.0f, 1.0f};

// The gain in dB the knee takes off a peak `over` dB above the ceiling.
float limiter_knee_db(float over, float width);

class LimiterUnit final : public FxUnit {
 public:
  LimiterUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(FxKind::Limiter); }
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView&, const FxContext&) const override { return 0; }
  bool is_idle() const override;
  float cost(const BankView&) const override { return 98.0f; }
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

 private:
  // The wanted gain of one channel for its peak estimate.
  float wanted_gain(float peak, float ceiling_gain, float ceiling_db, float knee_start) const;

  ParamRef style_;
  ParamRef target_;  // stored and written to the document; the sound ignores it
  ParamRef link_;
  ParamRef gain_;
  ParamRef ceiling_;
  ParamRef release_;
  ParamRef hold_;
  std::array<HalfbandOversampler, 2> detectors_;
  std::string place_;
  std::array<float, 2> gain_states_ = {1.0f, 1.0f};
  std::array<std::uint32_t, 2> hold_counts_ = {0, 0};
  double release_coefficient_ = 1.0;
  Smoother gain_db_;
  Smoother ceiling_db_;
  float sample_rate_;
  std::uint32_t hold_length_ = 0;
  float knee_width_ = kLimiterKneeDb[0];
  bool started_ = false;
};

}  // namespace pellam
