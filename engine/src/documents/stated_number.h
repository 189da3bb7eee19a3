#pragma once
// A figure a design's manual model states in words ("about 1200 cents
// either way"), read as a number for a voice model that wants it in a given
// unit. The caller picks the records by name; this picks the first of them
// in the unit that states a positive number.

#include <optional>
#include <span>
#include <string_view>

#include "engine/src/documents/manual_model.h"

namespace engine {

// The first record whose unit's slug contains the wanted unit's slug (an
// empty unit wants any) and whose value text's first run of digits and
// points reads whole as a number above 0. Allocates nothing.
std::optional<double> stated_number_by_unit(std::span<const ModelValue> records,
                                            std::string_view unit);

}  // namespace engine
