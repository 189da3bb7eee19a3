#pragma once
// The equaliser of the racks: eight parametric bands, each of which may
// follow the level of the sound (dynamic gain), routed to the whole image,
// the middle or the sides, then an output gain and a dry/wet mix. The bands
// filter the mid and side signals; coefficients are designed every 16
// samples from the smoothed settings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-dsp/biquad_coeffs.h"
#include "engine/pellam/pellam-fx/biquad_section.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class EqUnit final : public FxUnit {
 public:
  static constexpr std::size_t kBands = 8;

  EqUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(FxKind::Eq); }
  // Clears the filters and envelopes; the coefficients and the sample
  // counter stay, and the next block starts every smoother at its row.
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  // Decay of the slowest pole pair among the bands that sound now, from the
  // coefficients last designed.
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView&) const override { return 72.0f; }
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

 private:
  struct BandRows {
    ParamRef type;
    ParamRef chan;
    ParamRef on;
    ParamRef freq;
    ParamRef gain;
    ParamRef q;
    ParamRef dyn;
    ParamRef threshold;
    ParamRef attack;
    ParamRef release;
  };

  struct Band {
    BiquadSection mid1;
    BiquadSection mid2;
    BiquadSection side1;
    BiquadSection side2;
    // The stage coefficients as last designed, for the tail query.
    BiquadCoeffs stage1;
    BiquadCoeffs stage2;
    BiquadSection detect_mid;
    BiquadSection detect_side;
    LogSmoother freq{1000.0};
    LogSmoother q{1.0};
    Smoother gain;  // dB
    Smoother dyn;
    Smoother threshold;  // dB
    double envelope = 0.0;
    double attack = 1.0;
    double release = 1.0;
    std::int32_t type = -1;  // -1: none applied yet
    std::int32_t chan = -1;
    bool on = false;
    bool started = false;
    // This block: which paths the band filters, whether its type can be
    // dynamic and whether any of its smoothers still moves.
    bool filters_mid = false;
    bool filters_side = false;
    bool dynamic_type = false;
    bool gliding = true;
    // Detector peaks below the first bound lie surely under the threshold,
    // above the second surely 6 dB over it, for any threshold of this block:
    // there the logarithm is not needed.
    float surely_under = 0.0f;
    float surely_over = 0.0f;
    // The smoothed frequency and Q in the log domain as last turned into Hz
    // and Q (NaN: not yet).
    double freq_log = std::numeric_limits<double>::quiet_NaN();
    double q_log = std::numeric_limits<double>::quiet_NaN();
    float freq_hz = 0.0f;
    float q_value = 0.0f;
    // What the coefficients were last designed from; a design from the same
    // values would give the same coefficients, so it is skipped.
    std::int32_t designed_type = -1;
    float designed_f = 0.0f;
    float designed_q = 0.0f;
    float designed_gain = 0.0f;
  };

  void start_band(Band& band, const BandRows& rows, const BankView& bank, std::uint32_t channel);
  void redesign();
  void design_band(Band& band);
  void run_band(Band& band, double& mid, double& side);

  ParamRef channel_;
  ParamRef out_gain_;
  ParamRef mix_;
  std::array<BandRows, kBands> band_rows_;
  std::array<Band, kBands> bands_;
  std::string place_;
  Smoother out_gain_smoother_;  // dB
  Smoother mix_smoother_;
  float sample_rate_;
  std::uint32_t counter_ = 0;
  bool started_ = false;
};

}  // namespace pellam
