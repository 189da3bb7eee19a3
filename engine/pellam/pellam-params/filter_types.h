#pragma once
// The filter models a layer filter and the filter effect unit choose from.
// Both rows share these labels and positions, so a type value means the same
// in both places.

#include <array>
#include <cstdint>
#include <string_view>

namespace pellam {

inline constexpr std::array<std::string_view, 18> kFilterTypeLabels{
    "Ladder", "Cascade", "Diode",    "Sallen-Key", "Morph SVF", "OTA",    "Low-pass", "High-pass", "Band-pass",
    "Notch",  "Peak",    "All-pass", "Comb",       "Formant",   "Phaser", "Flanger",  "Drawn",     "Resonator"};

// More positions than labels: a stored value past the labels is kept and
// shown by its number.
inline constexpr std::uint16_t kFilterTypePositions = 64;

}  // namespace pellam
