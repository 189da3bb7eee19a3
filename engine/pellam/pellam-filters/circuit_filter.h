#pragma once
// The frame around the six circuit models (Ladder, Cascade, Diode,
// Sallen-Key, Morph SVF, OTA): settings become a coefficient set that the
// unit glides to over the next control interval, an optional audio-rate
// cutoff offset bends the coefficients per sample without touching the
// stored ones, and the per-sample implicit solve counts the samples on which
// it gave up. The equations are circuit_models.h.

#include <cstdint>
#include <memory>
#include <span>

#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

class CircuitFilter : public FilterUnit {
 public:
  // Longest coefficient glide: a block of 4096 samples.
  static constexpr std::uint32_t kMaxRampLength = 4096;

  void set_curve(std::span<const float>) override {}

  // Views for tests and diagnostics: the model's memories (integrators,
  // corrections, kept node values) and its ramped coefficients as they stand.
  virtual std::span<const double> memories() const = 0;
  virtual std::span<const double> ramped_values() const = 0;
  std::uint32_t ramp_remaining() const { return ramp_remaining_; }
  std::uint32_t ramp_length() const { return ramp_length_; }
  std::uint8_t mode() const { return mode_; }

 protected:
  CircuitFilter() = default;

  double min_angle_ = 0.0;  // the angle of 1 Hz: floor of modulated cutoffs
  std::uint32_t ramp_remaining_ = 0;
  std::uint32_t samples_since_configure_ = 0;
  std::uint32_t ramp_length_ = 16;
  bool first_configure_ = true;
  std::uint8_t mode_ = 0;
};

// A circuit model of type 0..5 configured with the factory settings at the
// rate, its first configure still to take its values at once; nullptr for
// any other code.
std::unique_ptr<CircuitFilter> make_circuit_filter(std::uint8_t type, float sample_rate);

// Relative work per sample of a circuit type in a mode at oversampling tier
// 0, 1 or 2 (a higher tier counts as 2, a mode beyond the type's last as its
// last); 0 for a code that is no circuit type.
float circuit_filter_cost(std::uint8_t type, std::uint8_t mode, std::uint8_t tier);

}  // namespace pellam
