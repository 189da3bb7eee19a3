#pragma once
// Convolution with an impulse response taken from a Recording: the left
// channel with its first channel, the right with its second (the first
// again when mono), after a pre-delay of up to 250 ms, cut to a used length
// of 10 ms to 2 s, tilted by a tone control and mixed with the dry sound.
// Without a usable Recording the unit passes audio through and holds no
// convolution buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-dsp/convolver.h"
#include "engine/pellam/pellam-fx/biquad_section.h"
#include "engine/pellam/pellam-fx/delay_line.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/smoother.h"

namespace pellam {

class ConvolutionUnit final : public FxUnit {
 public:
  // Reads the material once and lets it go; a different response needs a
  // new unit. Allocates every buffer (some 4 MB for a 2 s response) and
  // transforms the response: build off the audio thread. The size hint is
  // not used.
  ConvolutionUnit(std::string_view place, const ParamTableView& table, float sample_rate, std::size_t size_hint,
                  MaterialRef material);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(FxKind::Convolution); }
  void reset() override;
  void process(const BankView& bank, const FxContext& context, std::span<float> left,
               std::span<float> right) override;
  std::uint32_t tail_len(const BankView& bank, const FxContext& context) const override;
  bool is_idle() const override;
  float cost(const BankView& bank) const override;
  std::optional<nlohmann::json> settings_document(const BankView&) const override { return std::nullopt; }

 private:
  bool has_impulse() const { return !convolvers_.empty(); }
  std::uint64_t used_length(const BankView& bank) const;
  std::uint64_t pre_delay_samples(const BankView& bank) const;
  void pass_through(std::span<float> left, std::span<float> right);

  ParamRef pre_row_;
  ParamRef len_row_;
  ParamRef tone_row_;
  ParamRef mix_row_;
  // Left then right; empty without an impulse.
  std::vector<PartitionedConvolver> convolvers_;
  // One pre-delay line per channel, built only with an impulse.
  std::vector<DelayLine> pre_delay_;
  double sample_rate_;
  // High shelf then low shelf, left then right.
  std::array<BiquadSection, 4> tone_sections_;
  Smoother mix_smoother_;
  Smoother tone_smoother_;
  std::uint64_t samples_ = 0;  // drives the convolvers' level blocks
  std::uint64_t used_ = 0;     // taps, as the latest block set it
  std::uint64_t delay_ = 0;     // samples, likewise
  float rate_;
  std::uint32_t silence_ = modfx::kRestingSilence;
  bool started_ = false;
};

}  // namespace pellam
