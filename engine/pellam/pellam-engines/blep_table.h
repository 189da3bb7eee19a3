#pragma once
// The process-wide band-limited step table: a minimum-phase band-limited unit
// step sampled at 32 sub-sample phases over 32 samples, and its running
// integral (the band-limited ramp). Every band-limited oscillator of the
// layers corrects its naive jumps and corners with residuals read from it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/pellam/pellam-engines/table_builds.h"

namespace pellam {

struct BlepTable {
  static constexpr std::size_t kTaps = 32;
  // Row 32 lets a reader always interpolate between rows r and r + 1.
  static constexpr std::size_t kRows = 33;
  static constexpr std::size_t kEntries = kRows * kTaps;

  // Entry 32·r + k: the value k + r/32 samples after the discontinuity.
  std::array<float, kEntries> steps{};
  std::array<float, kEntries> ramps{};
  // The step's mean delay in samples: the naive waveform is displayed this
  // late so that its jump meets the reference step.
  float offset = 0.0f;

  // The same table in every process and for every sample rate.
  static BlepTable build();
};

// The one table of the process, built by the first caller under a once-only
// initialisation; concurrent first callers wait for it. Never call it first
// on the audio thread: warm_pellam_tables() builds it beforehand.
const BlepTable& blep_table();

TableBuilds blep_table_builds();

}  // namespace pellam
