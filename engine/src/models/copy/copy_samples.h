#pragma once
// The Copy's twelve built-in drum samples, synthesised from the recipe rows
// of copy_voice_rows at 40,000 frames a second and stored as 12-bit values
// in 16-bit words (full scale 2047). The table is made once per process,
// when the first Copy model is built, and never changes, so voices read it
// through plain references.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/src/design/engine_tables.h"

namespace engine {

// Frames a second of every stored sample, built-in or loaded.
inline constexpr double kCopySampleRate = 40000.0;
// Full scale of a stored sample's values.
inline constexpr double kCopyFullScale = 2047.0;

using CopySample = std::vector<std::int16_t>;
using CopyBuiltinSamples = std::array<CopySample, kCopyVoiceCount>;

// One row's sample: its recipe, then normalised to full scale.
CopySample copy_build_samples(const CopyVoiceRow& row);

// The process-wide table of the twelve samples in row order. The first call
// builds it (off the audio thread: the model's constructor asks for it).
const CopyBuiltinSamples& copy_builtin_samples();

// Bytes the table holds: its samples' frames and the array around them.
std::size_t copy_builtin_samples_bytes();

}  // namespace engine
