#pragma once
// The 32 raw terms of the sound vector, measured over a sound's first
// 30 seconds, in the units of TERMS (sound_vector.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/pellam/pellam-analysis/sound_analysis.h"

namespace pellam {

using RawVector = std::array<double, kSoundVectorTerms>;

// The reading of silence: what every measurement keeps when it finds
// nothing to measure.
RawVector silent_raw_vector();

// Right empty for mono.
RawVector vector_terms(std::span<const float> left, std::span<const float> right, float sample_rate);

// 20 Hz to 20 kHz in twelve quarter-decade steps.
std::array<double, 13> band_edges();

struct Adsr {
  double attack = 0.0;   // s
  double decay = 0.0;    // s
  double sustain = 0.0;  // dB re peak
  double release = 0.0;  // s
};

Adsr envelope_adsr(std::span<const double> levels, double block_seconds);

// The RMS of each of the first `blocks` 256-sample blocks.
std::vector<double> rms_envelope(std::span<const double> signal, std::size_t blocks);

}  // namespace pellam
