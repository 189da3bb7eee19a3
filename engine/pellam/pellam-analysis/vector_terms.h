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

// Positions of the terms in a RawVector.
namespace term {
inline constexpr std::size_t kCentroidMean = 0;
inline constexpr std::size_t kCentroidSpread = 1;
inline constexpr std::size_t kSpreadMean = 2;
inline constexpr std::size_t kSpreadSpread = 3;
inline constexpr std::size_t kFluxMean = 4;
inline constexpr std::size_t kFluxSpread = 5;
inline constexpr std::size_t kFlatnessMean = 6;
inline constexpr std::size_t kFlatnessSpread = 7;
inline constexpr std::size_t kRolloffMean = 8;
inline constexpr std::size_t kRolloffSpread = 9;
inline constexpr std::size_t kBand1 = 10;  // band.1 .. band.12 follow in order
inline constexpr std::size_t kAttack = 22;
inline constexpr std::size_t kDecay = 23;
inline constexpr std::size_t kSustain = 24;
inline constexpr std::size_t kRelease = 25;
inline constexpr std::size_t kPitchedness = 26;
inline constexpr std::size_t kInharmonicity = 27;
inline constexpr std::size_t kWidth = 28;
inline constexpr std::size_t kLoudness = 29;
inline constexpr std::size_t kMovementRate = 30;
inline constexpr std::size_t kMovementDepth = 31;
}  // namespace term

inline constexpr std::size_t kTermBands = 12;

// The reading of silence: what every measurement keeps when it finds
// nothing to measure.
RawVector silent_raw_vector();

// Right empty for mono. A rate at or below 1000 Hz, or not finite, reads as
// silence.
RawVector vector_terms(std::span<const float> left, std::span<const float> right, float sample_rate);

// 20 Hz to 20 kHz in twelve quarter-decade steps.
std::array<double, kTermBands + 1> band_edges();

struct Adsr {
  double attack = 0.0;   // s
  double decay = 0.0;    // s
  double sustain = 0.0;  // dB re peak
  double release = 0.0;  // s
};

// Levels are one per block of block_seconds.
Adsr envelope_adsr(std::span<const double> levels, double block_seconds);

// The RMS of each of the first `blocks` 256-sample blocks (fewer when the
// signal is shorter).
std::vector<double> rms_envelope(std::span<const double> signal, std::size_t blocks);

// What stays of one analysed frame. An invalid frame (too little energy to
// describe) keeps its power and zeros.
struct FrameStats {
  std::array<double, kTermBands> bands{};  // sums of squared magnitudes
  double power = 0.0;
  double centroid = 0.0;  // Hz
  double spread = 0.0;    // Hz
  double flatness = 0.0;  // log10 of geometric over arithmetic mean
  double rolloff = 0.0;   // Hz
  double flux = 0.0;
};

// The frames [first, end) measured for a signal of n samples: every frame
// touching a short signal, only those wholly inside a longer one.
struct TermFrameRange {
  std::int64_t first = 0;
  std::int64_t end = 0;
};
TermFrameRange term_frame_range(std::size_t n);

enum class FrameDescriptor { centroid, spread, flatness, rolloff };

std::vector<std::size_t> active_frames(const std::vector<bool>& flags);

// The values whose mean and deviation make a descriptor's two terms:
// log2(max(Hz, 20) / 1000) for the frequencies, flatness as stored.
std::vector<double> active_values(std::span<const FrameStats> frames, std::span<const std::size_t> active,
                                  FrameDescriptor descriptor);

// log10(flux + 0.001) of each flagged frame whose previous frame is
// flagged too.
std::vector<double> flux_values(std::span<const FrameStats> frames, const std::vector<bool>& flags);

// The level of each active frame in dB, brightened by 6 dB per octave of
// centroid above 1 kHz.
std::vector<double> movement_series(std::span<const FrameStats> frames, std::span<const std::size_t> active);

// The movement terms read from a movement series: log2 of its rate in Hz
// and its depth in dB.
struct MovementReading {
  double rate = 0.0;
  double depth = 0.0;
};
MovementReading movement_reading(std::span<const double> series, double sample_rate);

}  // namespace pellam
