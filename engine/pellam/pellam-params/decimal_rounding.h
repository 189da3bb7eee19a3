#pragma once
// A number's magnitude cut to a count of decimal places, rounded half away
// from zero on the value actually stored. Every text that shows a parameter
// value or an amount rounds through this one function, so a value never reads
// one way in a display and another in a journal sentence.

#include <string>

namespace pellam {

// The digits of |x| with `places` decimals ("0.13" for 0.125, "2.67" for
// 2.675, stored just below; "10.00" for 9.996), no sign; "nan" or "inf" for
// a value that is not finite. A negative count reads as 0.
std::string round_decimal_places(double x, int places);

}  // namespace pellam
