#pragma once
// The filters that drop rows from the Sound document's lists of row
// objects (the learn map, the Variations, the routes, the Tips) in place
// before a command writes the list back: the rows kept stay in their order.
// A row that is no object, or lacks the member read, is judged as each
// filter says. A number is read by its whole value (json_whole_number): 5
// and 5.0 are 5, 5.5 and the text "5" are no number.

#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellam {

using JsonRows = std::vector<nlohmann::json>;

// Drops the learn map rows whose "cc" is the controller number.
void drop_maps_with_cc(JsonRows& rows, std::uint8_t cc);

// Drops the Variation rows of number n. A row's "n" counts as 0 when it is
// missing, no number or fractional, and is taken modulo 256.
void drop_rows_of_variation(JsonRows& rows, std::uint8_t n);

// Keeps only the rows numbered 1 to 8.
void keep_numbered_variations(JsonRows& rows);

// Drops the route rows whose "slot" is one of the slots (1 to 64); a row
// without a slot in that range stays.
void drop_routes_in_slots(JsonRows& rows, std::span<const std::uint8_t> slots);

// Drops the Tips that validate_tip refuses.
void drop_invalid_tips(JsonRows& rows);

}  // namespace pellam
