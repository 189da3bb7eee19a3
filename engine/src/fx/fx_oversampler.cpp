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

FxOversampler fx_oversampler_new(std::uint32_t asked_factor) {
  FxOversampler oversampler;
  oversampler.factor = asked_factor < 2 ? 1u : asked_factor < 4 ? 2u : 4u;
  for (FxHalfbandStage& stage : oversampler.stages) {
    stage.h = fx_halfband_coefficients();
    stage.exact = exact_formulas();
  }
  return oversampler;
}

}  // namespace engine
