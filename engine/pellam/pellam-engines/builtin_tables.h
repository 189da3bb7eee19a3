#pragma once
// The default table set of the wavetable source: 256 frames that morph from a
// sine through a triangle and a saw to a square, each stored at ten
// band-limits, one an octave. The program computes it instead of loading it,
// once per process, and every wavetable engine without a table of its own
// shares it read-only.

#include <cstdint>

#include "engine/pellam/pellam-engines/blep_table.h"
#include "engine/pellam/pellam-material/material.h"

#include "engine/pellam/pellam-engines/table_builds.h"

namespace pellam {

// Harmonics a table level keeps: level j holds 1 to (1024 >> j) - 1, so the
// engine can pick it whenever half the sample rate exceeds that many times
// the highest frequency it plays.
constexpr std::uint32_t table_level_harmonics(std::size_t level) { return (std::uint32_t{1024} >> level) - 1; }

// The morphing table of `frames` frames, clamped to 1..256. Allocates and
// computes 11,008 samples a frame: never on the audio thread.
Table build_builtin_table(std::uint32_t frames);

// The shared default material: "Default table", 256 frames, hashed over its
// level 0. The first caller builds it (concurrent first callers wait for that
// one build); warm_pellam_tables() makes that caller a thread other than the
// audio thread.
const MaterialRef& builtin_table_set();

// How often the set was built, and how often on the audio thread, in the
// step table's record.
TableBuilds builtin_table_builds();

}  // namespace pellam
