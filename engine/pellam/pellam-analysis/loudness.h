#pragma once
// Integrated loudness in LUFS: K-weighting, 400 ms blocks every 100 ms,
// absolute and relative gates.

#include <span>

namespace pellam {

// -144 stands for no measurable loudness. An empty second channel measures
// the first as both.
float integrated_loudness(std::span<const float> first, std::span<const float> second, float sample_rate);

}  // namespace pellam
