#pragma once
// The parsed route row of a Sound document and its JSON form. The record is
// the one the route compiler reads; this is where it meets the document.

#include <optional>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-mod/sound_route.h"

namespace pellam {

using RouteRecord = SoundRoute;

// None when the value is no object or a member breaks its rule; members the
// row does not know are ignored here (the conversion keeps them aside).
std::optional<RouteRecord> read_route_row(const nlohmann::json& row);

// Every member of the route; no amount (that is the parameter
// "mod.{slot}.amount"). Reading the result gives the same route back.
nlohmann::json route_row_to_json(const RouteRecord& route);

// A 32-bit figure as the document writes it: a whole value below 1e7 as an
// integer, another finite one as the shortest decimal that reads back to the
// same float (0.1, not 0.10000000149011612), a non-finite one as 0.
nlohmann::json json_number_from_f32(float x);

}  // namespace pellam
