#pragma once
// The rows of the 25 effect units the four racks draw on. They are the last
// block of the parameter table, and unlike the other rows they take their
// help while they are pushed.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

// The units in rack slot order; a rack slot row's value v (1..25) picks
// kUnitSlotIds[v - 1].
inline constexpr std::array<std::string_view, 25> kUnitSlotIds = {
    "eq1",   "eq2",   "comp1", "comp2",  "mb1",    "lim1",  "sat1",  "sat2",  "verb1",
    "verb2", "delay1", "delay2", "dist1", "dist2", "lofi1", "chor1", "ens1",  "phas1",
    "flng1", "shift1", "filt1", "filt2", "conv1",  "util1", "util2",
};

struct UnitId {
  std::string_view kind;   // "verb"
  std::string_view title;  // "Reverb"
  std::uint32_t instance = 0;
};

// "verb2" gives ("verb", "Reverb", 2). None when the id has no trailing
// digits, nothing before them, or a text before them that is no unit kind.
std::optional<UnitId> parse_unit_id(std::string_view id);

// Appends every unit's rows in slot order with the builder in its sound-wide
// scope, and leaves the builder's section empty.
void build_effect_unit_rows(RowBuilder& builder);

}  // namespace pellam
