#pragma once
// The algorithmic stereo reverb: a pre-delay, four all-pass diffusers per
// channel, fourteen early reflections per channel ("Room" and "Hall"), and an
// eight-line feedback network whose slowly swept lines lose, per frequency
// band, what the decay rows ask and mix back through a Householder matrix.
// Freeze keeps the network's content without loss and shuts its input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-dsp/sincos.h"
#include "engine/pellam/pellam-fx/biquad_section.h"
#include "engine/pellam/pellam-fx/delay_line.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/reverb_decay_design.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

inline constexpr std::size_t kReverbTapsPerSide = 14;
inline constexpr std::size_t kReverbLines = 8;

// Where each channel's reflections sit (fractions of the reflection time)
// and how loud they are; the same draws for every unit.
struct ReverbTapLayout {
  std::array<double, 2 * kReverbTapsPerSide> positions{};  // left taps, then right
  std::array<float, 2 * kReverbTapsPerSide> gains{};
};
ReverbTapLayout reverb_tap_layout();

// The start of each network line's sweep, in turns. A place ending in "2"
// draws from another seed, so two reverbs side by side do not move alike.
std::array<double, kReverbLines> reverb_line_phases(std::string_view place);

class ReverbUnit final : public FxUnit {
 public:
  // Allocates every line: build off the audio thread.
  ReverbUnit(std::string_view place, const ParamTableView& table, float sample_rate);

  std::uint8_t kind() const override;
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView& bank) const override;

 private:
  static constexpr std::size_t kBands = DecayBandDesign::kBands;
  static constexpr std::size_t kDiffuserStages = 4;

  struct ReverbDiffuser {
    explicit ReverbDiffuser(double sample_rate);
    std::array<std::size_t, 2 * kDiffuserStages> delays{};  // left stages, then right
    std::array<DelayLine, 2 * kDiffuserStages> lines;
  };

  struct EarlyReflections {
    explicit EarlyReflections(double sample_rate);
    std::array<DelayLine, 2> lines;
    double max_delay = 0.0;
    std::array<double, 2 * kReverbTapsPerSide> current{};
    std::array<double, 2 * kReverbTapsPerSide> target{};
  };

  struct ReverbNetwork {
    ReverbNetwork(double sample_rate, std::string_view place);
    void reset();
    std::array<DelayLine, kReverbLines> lines;
    double max_delay = 0.0;
    std::array<double, kReverbLines> current{};
    std::array<double, kReverbLines> target{};
    std::array<modfx::Phasor, kReverbLines> initial{};
    std::array<modfx::Phasor, kReverbLines> running{};
    SinCos rotation{};
    double depth = 0.0;
    double depth_target = 0.0;
    std::array<std::array<BiquadSection, kBands>, kReverbLines> filters{};
    std::array<float, kReverbLines> gains{};
    float peak = 0.0f;
  };

  // Row values as the unit hears them.
  struct BandRows {
    DecayBandDesign::Bands frequencies{};
    DecayBandDesign::Bands gains{};
    float damping = 0.0f;
  };

  BandRows read_reverb_bands(const BankView& bank) const;
  void tune_network(float decay, float size);
  void apply_mode(std::uint32_t mode);
  float run_network(float diffused_left, float diffused_right, float& wet_right);

  // Bound in this order; the document lists them otherwise.
  ParamRef mode_;
  ParamRef size_;
  ParamRef decay_;
  ParamRef predelay_;
  ParamRef damp_;
  ParamRef width_;
  ParamRef mix_;
  ParamRef duck_;
  ParamRef freeze_;
  std::array<ParamRef, kBands> band_freq_;
  std::array<ParamRef, kBands> band_gain_;
  DecayBandDesign design_;
  std::string place_;
  ReverbNetwork network_;
  std::array<DelayLine, 2> predelay_lines_;
  double predelay_limit_;
  ReverbDiffuser diffuser_;
  EarlyReflections reflections_;
  ReverbTapLayout taps_;
  double sample_rate_;
  float tuned_decay_;
  float tuned_size_;
  Smoother mix_smoother_;
  Smoother width_smoother_;
  Smoother duck_smoother_;
  Smoother gate_smoother_;
  Smoother predelay_smoother_;
  BandRows fitted_rows_;
  std::uint32_t applied_mode_ = 99;
  float freeze_level_ = 0.0f;
  float freeze_step_;
  float duck_envelope_ = 0.0f;
  float duck_attack_;
  float duck_release_;
  std::uint32_t silence_ = modfx::kRestingSilence;
  std::uint32_t idle_span_;
  // tail_len runs between blocks; its stretch is kept for the rows it saw.
  mutable BandRows tail_rows_;
  mutable float tail_stretch_ = 1.0f;
  bool started_ = false;
};

}  // namespace pellam
