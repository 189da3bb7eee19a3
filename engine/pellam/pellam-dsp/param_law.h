#pragma once
// The parameter laws: how a row's plain value maps to a control position in
// [0, 1] and back. Stored positions must map back to the same plain values in
// every build, so the laws use only the series of series_math.h.

#include <cstdint>

namespace pellam {

// A row's law code. Linear, logarithmic, decibels (linear in dB above -60,
// every quieter level at position 0.01) and logarithmic with 0 for "off" at
// position 0. A code outside 0..3 maps as Linear.
enum class ParamLaw : std::uint8_t { Linear = 0, Log = 1, Decibel = 2, LogOff = 3 };

// The control position of a plain value, in [0, 1]; NaN gives 0.
double plain_to_unit(ParamLaw law, double value, double min, double max);

// The plain value of a control position; a NaN or negative position counts
// as 0, one above 1 as 1.
double unit_to_plain(ParamLaw law, double position, double min, double max);

}  // namespace pellam
