#pragma once
// A parameter value as the short text a person reads: "On", "2.00 kHz",
// "600.0 ms", "-inf dB", "+12 st", "x1.50", "C3". Journal entries, change
// descriptions and every other place that shows a value use this one
// function, so a value reads the same everywhere. Allocates; not for the
// audio thread.

#include <string>

#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

// A NaN value shows the row's default; infinities show the range ends;
// choices out of range show the nearest label.
std::string format_value(const ParamRow& row, double value);

}  // namespace pellam
