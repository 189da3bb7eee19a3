#include "engine/pellam/pellam-play/step_pattern.h"

#include <algorithm>
#include <cmath>

#include "engine/pellam/pellam-core/clamp.h"

namespace pellam {

void StepPattern::clamp() {
  for (std::uint8_t& length : lengths) length = static_cast<std::uint8_t>(std::clamp<int>(length, 1, kPatternSteps));
  for (float& amount : dice) amount = clamp_or(amount, 0.0f, 1.0f, 0.5f);
  for (std::size_t i = 0; i < kPatternSteps; ++i) {
    gate[i] = std::min(gate[i], kGateAccent);
    // Chance alone takes NaN as "always": a damaged value should not
    // silence a step.
    chance[i] = clamp_or(chance[i], 0.0f, 1.0f, 1.0f);
    pitch[i] = clamp_or(pitch[i], -12.0f, 12.0f, 0.0f);
    octave[i] = std::clamp<std::int8_t>(octave[i], -2, 2);
    vel[i] = std::min<std::uint8_t>(vel[i], 127);
    dur[i] = clamp_or(dur[i], 0.05f, 4.0f, 0.5f);
    ratchet[i] = static_cast<std::uint8_t>(std::clamp<int>(ratchet[i], 1, 4));
    mod[i] = clamp_or(mod[i], -1.0f, 1.0f, 0.0f);
  }
}

std::size_t StepPattern::index(StepLane lane, std::int64_t n) const {
  const std::int64_t length = std::max<std::int64_t>(1, lengths[static_cast<std::size_t>(lane) % kStepLaneCount]);
  const std::int64_t r = n % length;
  return static_cast<std::size_t>(r < 0 ? r + length : r);
}

}  // namespace pellam
