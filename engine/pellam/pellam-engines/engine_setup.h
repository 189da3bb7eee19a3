#pragma once
// What every engine constructor is handed besides the rate and the material:
// the voice's limits on engine work and the Sound's drawn data (CurveSet).
// Both are built off the audio thread and read-only while engines exist.

#include <cstdint>

#include "engine/pellam/pellam-core/curve_set.h"

namespace pellam {

// Limits the layer puts on the engines it builds.
struct EngineCaps {
  std::uint16_t grains = 0;     // granular grain pool; 0 or 1024 and over read as 1024
  std::uint16_t partials = 512; // harmonic engine's partial ceiling
  std::uint16_t modes = 128;    // modal engine's mode ceiling
  std::uint8_t voices = 8;
};

}  // namespace pellam
