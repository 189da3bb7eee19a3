#pragma once
// The parsed route row of a Sound document and its JSON form. The record is
// the one the route compiler reads; this is where it meets the document.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-mod/sound_route.h"

namespace pellam {

using RouteRecord = SoundRoute;

// A route's rise and fall smoothing, in seconds, and the weight of its via
// source lie within these.
inline constexpr float kRouteSmoothMax = 2.0f;
inline constexpr float kRouteViaAmtMax = 1.0f;

// None when the value is no object or a member breaks its rule; members the
// row does not know are ignored here (the conversion keeps them aside).
std::optional<RouteRecord> read_route_row(const nlohmann::json& row);

// Every member of the route; no amount (that is the parameter
// "mod.{slot}.amount"). Reading the result gives the same route back.
nlohmann::json route_row_to_json(const RouteRecord& route);

// The curve index of a shape's name as rows write it ("linear", "exp", "log",
// "s", "invs", "steps4", "steps8", "drawn"); none for any other text.
std::optional<std::uint8_t> route_curve_from_name(std::string_view name);

// A member that is present, not null and not a text: the row it stands in
// is unreadable.
struct JsonWrongType {};

// Absent or null gives none, a text gives the text, any other value the
// wrong-type mark. An object that is no object holds nothing.
std::expected<std::optional<std::string>, JsonWrongType> json_optional_text(const nlohmann::json& object,
                                                                            std::string_view key);

// A JSON number that is finite, narrowed to float (saturating at the
// largest float, so that the figure reads back the same once written);
// finite is false for anything else, and the value is then 0.
struct FiniteF32 {
  bool finite = false;
  float value = 0.0f;
};
FiniteF32 json_finite_f32(const nlohmann::json& value);

// Every element a number from 0 to 2 seconds, both included (NaN fails).
// The count is the caller's to check.
bool smooth_pair_in_range(std::span<const nlohmann::json> elements);

// A 32-bit figure as the document writes it: a whole value below 1e7 as an
// integer, another finite one as the shortest decimal that reads back to the
// same float (0.1, not 0.10000000149011612), a non-finite one as 0.
nlohmann::json json_number_from_f32(float x);

}  // namespace pellam
