#include "engine/src/dsp/pedal_taper.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr float kCurve = 3.47f;
// e^3.47 - 1, so that the far end of the travel is 1.
constexpr float kFullTravel = 31.136742f;

}  // namespace

float pedal_audio_taper(float position) {
  // Written so that NaN falls to the low end instead of reaching exp.
  const float x = position > 0.0f ? std::min(position, 1.0f) : 0.0f;
  return (std::exp(kCurve * x) - 1.0f) / kFullTravel;
}

}  // namespace engine
