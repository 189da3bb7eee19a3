#include "engine/pellam/pellam-analysis/loudness.h"

// Stand-in until the loudness measure lands.
namespace pellam {

float integrated_loudness(std::span<const float>, std::span<const float>, float) { return -144.0f; }

}  // namespace pellam
