/*
 * Overwrites the whole output span with zeros, so nothing already in the buffer is heard.
 */
#include "engine/pellam/pellam-engines/silent_engine.h"

#include <algorithm>

namespace pellam {

void SilentEngine::render(unsigned, const SourceParams&, const PitchLane&, std::optional<std::span<const float>>,
                          std::span<float> output) {
  std::ranges::fill(output, 0.0f);
}

}  // namespace pellam
