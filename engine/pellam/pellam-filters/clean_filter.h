#pragma once
// The clean types: Low-pass, High-pass, Band-pass, Notch, Peak and All-pass
// as one or two linear state-variable sections in trapezoidal form, 32-bit
// in the sample loop. No saturation, ramps or solver: the cheap filters of
// the list. Coefficients jump at each configure; the slot's crossfades and
// the holder's per-block configuration do the smoothing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

inline constexpr std::uint8_t kCleanLowPass = 6;
inline constexpr std::uint8_t kCleanHighPass = 7;
inline constexpr std::uint8_t kCleanBandPass = 8;
inline constexpr std::uint8_t kCleanNotch = 9;
inline constexpr std::uint8_t kCleanPeak = 10;
inline constexpr std::uint8_t kCleanAllPass = 11;

class CleanFilter final : public FilterUnit {
 public:
  // type 6..11. A rate not above 0 (or not finite) stands for 48 kHz. Configured
  // with the factory settings.
  CleanFilter(std::uint8_t type, float sample_rate);

  void configure(const FilterSettings& settings) override;
  void reset() override;
  void renew() override { *this = CleanFilter(type_, built_rate_); }
  void process(std::span<float> buffer, std::optional<std::span<const float>> fm) override;
  std::uint32_t take_event_count() override { return 0; }
  float cost(std::uint8_t tier) const override;
  void set_curve(std::span<const float>) override {}

  // The trapezoidal memories ic1, ic2 of section 1, then of section 2.
  std::array<float, 4> memories() const;

 private:
  struct Coeffs {
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
  };
  struct Section {
    Coeffs c;
    float k = 0.0f;  // damping, kept for the modulated path
    float ic1 = 0.0f;
    float ic2 = 0.0f;
  };

  static Coeffs section_coeffs(float g, float k);

  template <std::uint8_t Type, bool Steep>
  void run(std::span<float> buffer, std::span<const float> fm);

  Section first_;
  Section second_;
  double angle_ = 0.0;      // pi * cutoff / rate, where audio-rate modulation starts
  double min_angle_ = 0.0;  // pi / max(rate, 1): the angle of 1 Hz
  float rate_ = 48000.0f;
  float built_rate_;
  float peak_mix_ = 0.0f;  // Peak only: (A^2 - 1) k
  std::uint8_t type_;
  bool steep_ = false;
};

}  // namespace pellam
