#pragma once
// The four-band compressor of the rack place mb1: three Linkwitz-Riley
// crossovers split the signal, each band runs the compressor's gain path
// with its own controls, and the bands sum again.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-dsp/biquad_coeffs.h"
#include "engine/pellam/pellam-fx/biquad_section.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

// The three split frequencies from the smoothed crossover values, each held
// to 20..20000 Hz and at least an octave above the one below; splits that
// would pass 20 kHz fall back to 5, 10 and 20 kHz.
std::array<float, 3> multiband_splits(float f1, float f2, float f3);

// The ring of two cascaded copies of the section after a unit impulse: the
// index of the last sample at least 0.001 of the peak so far, within
// 32,768 samples.
std::uint32_t section_pair_response_len(const BiquadCoeffs& coeffs);

class MultibandUnit final : public FxUnit {
 public:
  static constexpr std::size_t kBands = 4;

  MultibandUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(FxKind::Multiband); }
  // Clears the sections' states and the envelopes; designs and smoothed
  // values stay until the next block snaps the smoothers.
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView&) const override { return 326.0f; }
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

 private:
  struct BandRows {
    ParamRef threshold;
    ParamRef ratio;
    ParamRef knee;
    ParamRef attack;
    ParamRef release;
    ParamRef makeup;
  };
  struct Band {
    Smoother threshold;
    LogSmoother ratio{2.0};
    Smoother knee;
    Smoother makeup;
    double envelope = 0.0;  // dB, 0 or below
    double attack = 1.0;
    double release = 1.0;
  };
  using Stages = std::array<BiquadSection, 2>;
  // One crossover: low-pass and high-pass, two stages each, per channel
  // (left, right).
  struct Split {
    std::array<Stages, 2> low;
    std::array<Stages, 2> high;
    BiquadCoeffs low_design;
    BiquadCoeffs high_design;
    float designed_at = -1.0f;
  };
  struct AllPass {
    std::array<BiquadSection, 2> channel;  // left, right
    float designed_at = -1.0f;
  };

  void design(const std::array<float, 3>& splits);
  void read_bands(const BankView& bank);

  std::array<ParamRef, 3> xover_;
  std::array<BandRows, kBands> band_rows_;
  ParamRef mix_;
  std::string place_;
  std::array<Split, 3> splits_;
  AllPass all_pass_low_;   // at the first split, on the upper half
  AllPass all_pass_high_;  // at the third split, on the lower half
  std::array<Band, kBands> bands_;
  std::array<LogSmoother, 3> xover_smoothers_{LogSmoother(1000.0), LogSmoother(1000.0), LogSmoother(1000.0)};
  Smoother mix_smoother_;
  float sample_rate_;
  bool started_ = false;
  // The ring measured for the designs at these frequencies; the tail query
  // runs between blocks, on the same thread as the blocks.
  mutable std::array<float, 3> tail_measured_at_{-1.0f, -1.0f, -1.0f};
  mutable std::uint32_t tail_ = 0;
};

}  // namespace pellam
