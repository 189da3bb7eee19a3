/*
 * Lenient readers for loosely shaped JSON: a wrong kind comes back as null or none, not as an
 * exception.
 */
#include "host/json_fields.h"

#include <cmath>

namespace host {

const nlohmann::json& json_member(const nlohmann::json& object, std::string_view key) {
  // Static, because callers get a reference that must outlive the call.
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  const auto found = object.find(key);
  return found != object.end() ? *found : kNull;
}

std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  // Tested first: 2^63 or more would turn negative as int64_t.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

nlohmann::json number_value(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace host
