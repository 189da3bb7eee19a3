#pragma once
// The Strain's 64 single-cycle waves: 1 a sine, 2 a triangle, 3 to 64
// spectra of 32 partials under a cosine comb. They depend on nothing but
// the wave number, so one process-wide table serves every Strain; it is
// built once, when the first Strain model is made, never on the audio
// thread.

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

inline constexpr std::size_t kStrainWaveCount = 64;
inline constexpr std::size_t kStrainWavePoints = 2048;

using StrainWave = std::array<float, kStrainWavePoints>;
using StrainWaves = std::array<StrainWave, kStrainWaveCount>;

// Fills `wave` with wave number `number` (held to 1..64, 0 counting as 1).
void strain_wavetable(StrainWave& wave, std::uint64_t number);

// The 64 waves, built on the first call.
const StrainWaves& strain_waves();

// Wave `number` (held to 1..64) of the table.
const StrainWave& strain_wave(std::uint64_t number);

}  // namespace engine
