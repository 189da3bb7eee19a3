#pragma once
// The harmonic engine's sine: one cycle in 4096 steps plus a closing entry,
// so that a reader interpolating from step 4095 never wraps. Process-wide and
// read-only once built.

#include <array>
#include <cstddef>
#include <cstdint>

namespace pellam {

inline constexpr std::size_t kHarmonicSineSteps = 4096;
using HarmonicSineTable = std::array<float, kHarmonicSineSteps + 1>;

// Entry i is sin(2 pi i / 4096), from the shared quarter-wave series, so the
// quarter points are exact. Built by the first caller; never call it first
// on the audio thread: warm_pellam_tables() builds it beforehand.
const HarmonicSineTable& harmonic_sine_table();

struct HarmonicSineBuilds {
  std::uint64_t total = 0;
  // Builds that ran on a thread marked as the audio thread: 0 when warmed.
  std::uint64_t on_audio_thread = 0;
};
HarmonicSineBuilds harmonic_sine_builds();

}  // namespace pellam
