#pragma once
// The harmonic engine's process-wide tables, read-only once built: its sine,
// one cycle in 4096 steps plus a closing entry so that a reader interpolating
// from step 4095 never wraps, and the logarithms of the partial numbers that
// every level recompute needs.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/pellam/pellam-engines/table_builds.h"

namespace pellam {

inline constexpr std::size_t kHarmonicSineSteps = 4096;
inline constexpr std::size_t kHarmonicNumbers = 512;
using HarmonicSineTable = std::array<float, kHarmonicSineSteps + 1>;

struct HarmonicTables {
  // Entry i is sin(2 pi i / 4096), from the shared quarter-wave series, so
  // the quarter points are exact.
  HarmonicSineTable sine{};
  // Entry n is log2_series(n), bit for bit, for n = 0..512.
  std::array<double, kHarmonicNumbers + 1> log2_number{};
};

// Built by the first caller; never call it first on the audio thread:
// warm_pellam_tables() builds it beforehand.
const HarmonicTables& harmonic_tables();
inline const HarmonicSineTable& harmonic_sine_table() { return harmonic_tables().sine; }

TableBuilds harmonic_table_builds();

}  // namespace pellam
