#pragma once
// The frequency shifter: every partial moves by the same number of hertz
// (up to 2 kHz either way) by single-sideband modulation of an analytic
// signal from a pair of all-pass chains, with feedback of the shifted sound
// through a DC blocker and a gentle low-pass, mixed with the dry sound.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

// Two chains of seven all-pass sections in z^-2 whose outputs stay 90
// degrees apart across the audio band; chain B hears the input one sample
// later than chain A.
class HilbertPair {
 public:
  static constexpr std::size_t kSections = 7;

  struct Quadrature {
    float a = 0.0f;
    float b = 0.0f;
  };

  HilbertPair();

  // The pair's outputs for the next input sample.
  Quadrature step(float x);

 private:
  struct Section {
    float coefficient = 0.0f;
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
  };
  using Chain = std::array<Section, kSections>;

  static float run_chain(Chain& chain, float x);

  Chain chain_a_;
  Chain chain_b_;
  float previous_input_ = 0.0f;
};

class FreqShifterUnit final : public FxUnit {
 public:
  // Binds the rows of `place`; built off the audio thread like every unit.
  FreqShifterUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override;
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

 private:
  // What the feedback path of one channel remembers between samples.
  struct FeedbackPath {
    float previous_output = 0.0f;
    float output_before = 0.0f;
    float dc_blocked = 0.0f;
    Smoother low_pass_1;
    Smoother low_pass_2;
  };

  void clear_feedback();
  // The DC blocker and both low-pass stages, one sample; the signal fed back.
  float feedback_signal(FeedbackPath& path) const;

  ParamRef shift_;
  ParamRef feedback_;
  ParamRef mix_;
  double sample_rate_;
  HilbertPair left_pair_;
  HilbertPair right_pair_;
  modfx::Phasor phase_;
  modfx::Rotation rotation_;
  std::uint64_t counter_ = 0;
  Smoother mix_smoother_;
  Smoother feedback_smoother_;
  FeedbackPath left_path_;
  FeedbackPath right_path_;
  float dc_pole_;
  std::uint32_t silence_count_;
  float last_feedback_ = 0.0f;
  bool started_ = false;
};

}  // namespace pellam
