#pragma once
// The words journal sentences and change descriptions use for controls and
// amounts: "Route 3", "Layer A Filter 1 curve", "Layer B Pattern rate",
// "+4.98 oct". They read the global parameter table and never fail: what
// they cannot name comes back as the key itself.

#include <string>
#include <string_view>

namespace pellam {

// Owners of drawn data and modulation sources: "LFO 2", "Amp B",
// "Layer A S1 Shape 2", "Macro 3", "Layer A Pattern".
std::string control_label(std::string_view key);

// Parameter keys and the point and stage keys of drawn data. A layer A key
// names its layer only when the Sound plays both (`layered`); a layer B key
// always does.
std::string control_label_with_value(std::string_view key, bool layered);

// Key prefixes as locks and section copies name them: "Layer A",
// "Layer A Filter 1".
std::string prefix_label(std::string_view prefix);

// An amount that is a fraction of the parameter's range (a route's amount)
// in the parameter's unit: "+4.98 oct", "-12 ct", "+25%".
std::string format_control_value(std::string_view key, double amount);

// The sign, the magnitude rounded half away from zero on the value actually
// stored, and the suffix: (2.675, 2, " Hz") is "+2.67 Hz". A shown zero has
// no sign; a value that is not finite shows as zero.
std::string format_signed_amount(double value, int decimals, std::string_view suffix);

}  // namespace pellam
