#include "engine/src/fx/fx_oversampler.h"

#include <cmath>
#include <numbers>

#include "common/trig.h"
#include "engine/src/dsp/exact_formulas.h"

namespace engine {

namespace {

std::array<float, kFxHalfbandTaps> halfband_branch() {
  constexpr double pi = std::numbers::pi;
  const double n = static_cast<double>(kFxHalfbandTaps);
  std::array<float, kFxHalfbandTaps> h{};
  for (std::size_t k = 0; k < kFxHalfbandTaps; ++k) {
    // t is never 0 (taps sit half a sample off the centre), so no 0/0.
    const double t = static_cast<double>(k) - 15.5;
    const double window = 0.42 + 0.5 * common::cos(2.0 * pi * t / n) + 0.08 * common::cos(4.0 * pi * t / n);
    h[k] = static_cast<float>(common::sin(pi * t) / (2.0 * pi * t) * window);
  }
  return h;
}

}  // namespace

const std::array<float, kFxHalfbandTaps>& fx_halfband_coefficients() {
  static const std::array<float, kFxHalfbandTaps> h = halfband_branch();
  return h;
}

const std::array<float, kFxShortHalfbandTaps>& fx_short_halfband_coefficients() {
  // The odd branch's upper half, from the centre out: the weighted least
  // squares fit (its weights reset by the error each round until the error
  // is even) of 0.5 + 2 sum c_j cos((2j - 1) w) to 1 over w up to pi / 4.
  static constexpr std::array<float, kFxShortHalfbandTaps / 2> half = {
      0.311546594f,  -0.0873451084f, 0.0368146859f,   -0.0151893925f,
      0.00545419985f, -0.00156443682f, 0.000318180711f, -3.48017456e-05f};
  static const std::array<float, kFxShortHalfbandTaps> h = [] {
    std::array<float, kFxShortHalfbandTaps> taps{};
    for (std::size_t k = 0; k < half.size(); ++k) {
      taps[half.size() + k] = half[k];
      taps[half.size() - 1 - k] = half[k];
    }
    return taps;
  }();
  return h;
}

FxOversampler fx_oversampler_new(std::uint32_t asked_factor) {
  FxOversampler oversampler;
  oversampler.factor = asked_factor < 2 ? 1u : asked_factor < 4 ? 2u : 4u;
  for (FxHalfbandStage& stage : oversampler.stages) {
    stage.h = fx_halfband_coefficients();
    stage.exact = exact_formulas();
  }
  oversampler.short_second = oversampler.factor == 4 && !exact_formulas();
  for (FxShortHalfbandStage& stage : oversampler.short_stages) stage.h = fx_short_halfband_coefficients();
  return oversampler;
}

}  // namespace engine
