#pragma once
// The Vector's 32 waves, each eight band-limited tables of one cycle: built
// once per process, the first time a Vector model is made, off the audio
// thread; read only afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/src/voices/voice_dsp.h"

namespace engine {

inline constexpr std::size_t kVectorWaveCount = 32;
inline constexpr std::size_t kVectorWaveLevels = 8;
// The partials each level keeps, richest first.
inline constexpr std::array<std::size_t, kVectorWaveLevels> kVectorLevelPartials = {200, 100, 50, 25,
                                                                                    12,  6,   3,  1};

using VectorWave = std::array<WaveTable, kVectorWaveLevels>;

struct VectorWaveBank {
  std::array<VectorWave, kVectorWaveCount> waves{};
};

// The 200 partials of wave `code` (0..31; a larger code gives silence).
std::vector<Harmonic> vector_wave_spectrum(std::size_t code);

// The wave's eight levels from its spectrum, scaled so that the full table
// has an RMS of 0.45 unless its peak would then pass 0.9.
VectorWave vector_build_wave(std::span<const Harmonic> spectrum);

const VectorWaveBank& vector_wave_bank();

}  // namespace engine
