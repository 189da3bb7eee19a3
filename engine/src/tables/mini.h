#pragma once
// The Mini's controls: three oscillators of four rows each, then the rest of
// its panel. The manual states no span of its own, so every range and
// starting value is the engine's.

#include <cstddef>
#include <vector>

#include "engine/src/controls/control.h"

namespace engine {

inline constexpr std::size_t kMiniOscillatorCount = 3;
inline constexpr std::size_t kMiniOscillatorRowCount = 4;
inline constexpr std::size_t kMiniFurtherRowCount = 29;
inline constexpr std::size_t kMiniTableSize = kMiniOscillatorCount * kMiniOscillatorRowCount + kMiniFurtherRowCount;

// Replaces the Mini's controls in the list by name and appends all 41:
// oscillator 1's four rows to oscillator 3's, then the further rows.
void mini_controls(std::vector<Control>& controls);

}  // namespace engine
