#pragma once
// Pieces the creative filter units share: the bank of trapezoidal band-pass
// sections the Formant and the Resonator sum, the tangent prewarp, the clamp
// they all use and the oversampling factor of their cost.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-filters/filter_math.h"
#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam::creative {

inline constexpr float kDefaultRate = 48000.0f;


// The rate a configure takes: a positive finite one, else the one held.
inline float next_rate(float requested, float held) {
  return requested > 0.0f && std::isfinite(requested) ? requested : held;
}

// g for a frequency ratio f / rate, held inside (0, 0.4999) of the rate.
inline float prewarp_ratio(double ratio) {
  return static_cast<float>(prewarp_tan(lower_then_upper(ratio, 2e-5, 0.4999) * (std::numbers::pi / 2.0)));
}

// 1, 2 or 4 for the oversampling tier; tiers above 1 count as 2.
inline float tier_factor(std::uint8_t tier) { return tier == 0 ? 1.0f : (tier == 1 ? 2.0f : 4.0f); }

// k = 1/Q as the Formant and Resonator take it; a NaN Q, or one below 0.02,
// gives the widest band they allow, k = 50.
inline float damping_from_q(double q) { return !(q >= 0.02) ? 50.0f : static_cast<float>(1.0 / q); }

// Coefficients of one trapezoidal state-variable section for a prewarped g
// and a damping k.
struct BandCoeffs {
  float a1 = 0.0f;
  float a2 = 0.0f;
  float a3 = 0.0f;
};

inline BandCoeffs band_coeffs(float g, float damping) {
  const double gd = g;
  const double a1 = 1.0 / ((static_cast<double>(damping) + gd) * gd + 1.0);
  return {static_cast<float>(a1), static_cast<float>(gd * a1), static_cast<float>(gd * gd * a1)};
}

// A section's two memories; `step` returns the band-pass output. The
// memories are flushed as they are written, so a decaying tail never
// reaches the denormal range and a non-finite one starts again from 0.
struct BandMemory {
  float ic1 = 0.0f;
  float ic2 = 0.0f;

  float step(const BandCoeffs& c, float x) {
    const float hx = x - ic2;
    const float bp = c.a1 * ic1 + c.a2 * hx;
    const float lp = ic2 + c.a2 * ic1 + c.a3 * hx;
    ic1 = flush_f32(2.0f * bp - ic1);
    ic2 = flush_f32(2.0f * lp - ic2);
    return bp;
  }
};

// Band-pass sections run in parallel on one input and summed by weight: the
// Formant's three bands and the Resonator's six partials. Audio-rate
// modulation moves every band by the same ratio for its sample only.
template <std::size_t N>
struct BandBank {
  std::array<BandCoeffs, N> coeffs{};
  std::array<float, N> damping{};
  std::array<BandMemory, N> memories{};
  std::array<double, N> angles{};  // where modulation starts from
  std::array<float, N> weights{};

  void set(std::size_t band, float g, float k, double angle, float weight) {
    coeffs[band] = band_coeffs(g, k);
    damping[band] = k;
    angles[band] = angle;
    weights[band] = weight;
  }

  void process(std::span<float> buffer, std::optional<std::span<const float>> fm) {
    const std::size_t fm_count = fm ? fm->size() : 0;
    std::array<BandCoeffs, N> modulated;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const std::array<BandCoeffs, N>* use = &coeffs;
      if (i < fm_count && (*fm)[i] != 0.0f) {
        const double ratio = exp2_series((*fm)[i]);
        for (std::size_t b = 0; b < N; ++b) {
          const double angle = std::min(angles[b] * ratio, kMaxFilterAngle);
          modulated[b] = band_coeffs(static_cast<float>(prewarp_tan(angle / 2.0)), damping[b]);
        }
        use = &modulated;
      }
      const float x = buffer[i];
      float y = 0.0f;
      for (std::size_t b = 0; b < N; ++b) y += weights[b] * memories[b].step((*use)[b], x);
      buffer[i] = flush_f32(y);
    }
  }

  void clear() { memories = {}; }

  template <class Visit>
  void for_each_memory(Visit&& visit) const {
    for (const BandMemory& m : memories) {
      visit(m.ic1);
      visit(m.ic2);
    }
  }
};

}  // namespace pellam::creative
