#pragma once
// Reading the loose JSON of commands and saved edits: a member that may be
// missing, a count that may be written wrongly; and writing a number that
// may be none.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host {

// The member `key` of `object`, or null when `object` is no object or has
// no such member.
const nlohmann::json& json_member(const nlohmann::json& object, std::string_view key);

// A non-negative integer; a fraction, a negative number or another kind is
// none. 3.0 is a fraction here, as it is on the wire.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value);

// `value`, or null for NaN and the infinities, as the text form writes them.
nlohmann::json number_value(double value);

}  // namespace host
